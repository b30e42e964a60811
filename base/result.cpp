#include "base/result.h"

#include <atomic>
#include <cstddef>

namespace {

constexpr const char kUnknown[] = "未知のエラーコードです。";

// Handles of message codes on builds whose addresses do not fit in 32 bits.
constexpr uint32_t kMessageBase = 0x00010000;
constexpr size_t kMaxMessages = 256;
std::atomic<const char*> g_messages[kMaxMessages];

}  // namespace

const char* GetResultMessage(ResultCode code) {
  switch (code) {
    case resultSuccess: return "関数は成功しました。";
    case resultGeneralError: return "一般的なエラーが発生しました。";
    case resultAborted: return "処理が中断されました。";
    case resultInvalidParameter: return "不正なパラメータが指定されました。";
    case resultNotImplemented: return "未対応の機能を利用しようとしました。";
    default: break;
  }
  uint32_t value = static_cast<uint32_t>(code);
  if (value <= 0xFFFF) return kUnknown;
  if (sizeof(void*) == 4) return reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
  uint32_t index = value - kMessageBase;
  if (index >= kMaxMessages) return kUnknown;
  const char* message = g_messages[index].load(std::memory_order_acquire);
  return message != nullptr ? message : kUnknown;
}

ResultCode MakeMessageResult(const char* message) {
  if (sizeof(void*) == 4) return static_cast<ResultCode>(reinterpret_cast<uintptr_t>(message));
  for (size_t i = 0; i < kMaxMessages; ++i) {
    const char* expected = nullptr;
    if (g_messages[i].compare_exchange_strong(expected, message) || expected == message) {
      return static_cast<ResultCode>(kMessageBase + i);
    }
  }
  return resultGeneralError;
}
