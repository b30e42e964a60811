// Failure: why a step of a flow failed, carried up as a value to the one
// place that prints it, with the system's reason read where the call
// failed (never from a later errno).
#ifndef TESSARC_APP_FAILURE_H_
#define TESSARC_APP_FAILURE_H_

#include <string>
#include <utility>

#include "app/messages.h"

struct Failure {
  // kNoMessage: no failure. Otherwise a message that takes no argument,
  // the subject alone (%s), or the subject and the reason (%s, %s).
  MessageId message = kNoMessage;
  std::string subject;  // code page 932
  bool hasReason = false;
  std::string reason;  // the system's text of why

  explicit operator bool() const { return message != kNoMessage; }
};

inline Failure Fail(MessageId message, std::string subject = std::string()) {
  return Failure{message, std::move(subject), false, std::string()};
}
// The failure of a system call that just failed: its reason is read now.
Failure FailBecause(MessageId message, std::string subject);
// The same with a reason read earlier.
inline Failure FailBecause(MessageId message, std::string subject, std::string reason) {
  return Failure{message, std::move(subject), true, std::move(reason)};
}

// Prints failure's message with its arguments.
void Report(const Failure& failure);

#endif  // TESSARC_APP_FAILURE_H_
