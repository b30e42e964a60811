// Whether the tests run under the address sanitizer, whose shadow memory
// and checks make some tests too large or too slow to run there.
#ifndef TESSARC_TESTS_SUPPORT_SANITIZER_H_
#define TESSARC_TESTS_SUPPORT_SANITIZER_H_

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#endif  // TESSARC_TESTS_SUPPORT_SANITIZER_H_
