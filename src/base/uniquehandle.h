#pragma once
// RAII for the C handles the program holds (GStreamer objects, curl handles): one owner,
// released through the handle's traits when the owner goes.
//
//   struct CurlEasyTraits { static void release(CURL* h) { curl_easy_cleanup(h); } };
//   using CurlEasy = UniqueHandle<CURL, CurlEasyTraits>;

#include <utility>

template <typename T, typename Traits> class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    // Takes ownership of handle.
    explicit UniqueHandle(T* handle) noexcept
        : m_handle(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    T* get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }

    // Gives ownership back to the caller.
    T* release() noexcept { return std::exchange(m_handle, nullptr); }
    void reset(T* handle = nullptr) noexcept {
        if (T* old = std::exchange(m_handle, handle))
            Traits::release(old);
    }

private:
    T* m_handle = nullptr;
};
