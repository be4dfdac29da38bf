#pragma once
// Owner of a libcurl easy handle, so every way out of a transfer releases it.

#include "app/uniquehandle.h"

#include <curl/curl.h>

struct CurlEasyTraits {
    static void release(CURL* handle) { curl_easy_cleanup(handle); }
};
using CurlEasy = UniqueHandle<CURL, CurlEasyTraits>;
