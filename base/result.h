// Result codes of every operation, and their message texts.
#ifndef TESSARC_BASE_RESULT_H_
#define TESSARC_BASE_RESULT_H_

#include <cstdint>

using ResultCode = int32_t;

enum : ResultCode {
  resultSuccess = 0,
  resultGeneralError = 1,
  resultAborted = 2,
  resultInvalidParameter = 3,
  resultNotImplemented = -1,
};

// The message of a code: the text of the five defined codes; for a code made
// by MakeMessageResult, its message; the unknown-code text for anything else.
const char* GetResultMessage(ResultCode code);

// Returns a code that stands for message, a string with static storage.
// Such codes are above 0xFFFF taken as unsigned: on a 32-bit build the code
// is the message's address, elsewhere a handle into a table of messages (the
// same message always gets the same code). Returns resultGeneralError when the
// table is full.
[[nodiscard]] ResultCode MakeMessageResult(const char* message);

#endif  // TESSARC_BASE_RESULT_H_
