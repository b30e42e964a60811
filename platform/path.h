// Path facts of the platform that code above this layer needs when it joins
// path components itself. Both '\' and '/' are accepted as separators on input
// everywhere; this is the one the system writes.
#ifndef TESSARC_PLATFORM_PATH_H_
#define TESSARC_PLATFORM_PATH_H_

namespace platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
// Whether a file name may hold a colon: on Windows it would name a drive or
// a stream instead.
constexpr bool kNamesMayHoldColon = false;
#else
constexpr char kPathSeparator = '/';
constexpr bool kNamesMayHoldColon = true;
#endif

}  // namespace platform

#endif  // TESSARC_PLATFORM_PATH_H_
