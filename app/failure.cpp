/*
 * Captures the system's last error as text when a failure is built, and prints a failure with the
 * arguments it carries.
 */
#include "app/failure.h"

#include "platform/text.h"

Failure FailBecause(MessageId message, std::string subject) {
  return FailBecause(message, std::move(subject), platform::DescribeLastError());
}

void Report(const Failure& failure) {
  if (failure.hasReason) {
    Say(failure.message, failure.subject.c_str(), failure.reason.c_str());
  } else if (!failure.subject.empty()) {
    Say(failure.message, failure.subject.c_str());
  } else {
    Say(failure.message);
  }
}
