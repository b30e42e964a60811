/*
 * Turns result codes into texts and message texts into result codes. Where a pointer fills 32
 * bits, a code above 0xFFFF is itself the address; otherwise MakeMessageResult claims a slot in
 * g_messages and GetResultMessage finds it again by index. Slots are claimed by atomic exchange,
 * so threads need no lock, and are not given back.
 */
#include "base/result.h"

#include <atomic>
#include <cstddef>

namespace {

// The messages are code page 932 text, like every narrow string of the
// system. "未知のエラーコードです。":
constexpr const char kUnknown[] =
    "\x96\xA2\x92\x6D\x82\xCC\x83\x47\x83\x89\x81\x5B\x83\x52\x81\x5B\x83\x68\x82\xC5\x82\xB7\x81\x42";

// Handles of message codes on builds whose addresses do not fit in 32 bits.
constexpr uint32_t kMessageBase = 0x00010000;
constexpr size_t kMaxMessages = 256;
std::atomic<const char*> g_messages[kMaxMessages];

}  // namespace

const char* GetResultMessage(ResultCode code) {
  switch (code) {
    case resultSuccess:  // 関数は成功しました。
      return "\x8A\xD6\x90\x94\x82\xCD\x90\xAC\x8C\xF7\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
    case resultGeneralError:  // 一般的なエラーが発生しました。
      return "\x88\xEA\x94\xCA\x93\x49\x82\xC8\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
    case resultAborted:  // 処理が中断されました。
      return "\x8F\x88\x97\x9D\x82\xAA\x92\x86\x92\x66\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81\x42";
    case resultInvalidParameter:  // 不正なパラメータが指定されました。
      return "\x95\x73\x90\xB3\x82\xC8\x83\x70\x83\x89\x83\x81\x81\x5B\x83\x5E\x82\xAA\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81\x42";
    case resultNotImplemented:  // 未対応の機能を利用しようとしました。
      return "\x96\xA2\x91\xCE\x89\x9E\x82\xCC\x8B\x40\x94\x5C\x82\xF0\x97\x98\x97\x70\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
    default:
      break;
  }
  uint32_t value = static_cast<uint32_t>(code);
  if (value <= 0xFFFF) return kUnknown;
  if (sizeof(void*) == 4) return reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
  // value is above 0xFFFF here, so the subtraction cannot wrap: 0x10002 gives slot 2. A negative
  // code such as -2 becomes 0xFFFFFFFE and fails the range test below.
  uint32_t index = value - kMessageBase;
  if (index >= kMaxMessages) return kUnknown;
  const char* message = g_messages[index].load(std::memory_order_acquire);
  return message != nullptr ? message : kUnknown;
}

ResultCode MakeMessageResult(const char* message) {
  if (sizeof(void*) == 4) return static_cast<ResultCode>(reinterpret_cast<uintptr_t>(message));
  for (size_t i = 0; i < kMaxMessages; ++i) {
    const char* expected = nullptr;
    // A failed exchange loads the slot's present pointer into expected, so a slot that already
    // holds this message yields the same code again. Messages are matched by address, not by text.
    if (g_messages[i].compare_exchange_strong(expected, message) || expected == message) {
      return static_cast<ResultCode>(kMessageBase + i);
    }
  }
  return resultGeneralError;
}
