#pragma once
// How much longer the waits of the tests that play or probe real streams may take in this
// build: under AddressSanitizer a stream takes several times as long to open and to reach the
// recorder's writer, and a probe's start (a TLS handshake above all) as long, with the rest of
// the suite beside them. The waits grow with it; what is waited for stays the same.

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowness = 5;
#else
constexpr int kSlowness = 1;
#endif
