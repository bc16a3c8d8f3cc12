#pragma once
// The few failures that are not results (a failed console write, a wrong registry value type,
// a failed 64-bit query) travel up to the program entry as this error, which prints
// "<kind>: <message>".

#include <exception>
#include <string>
#include <utility>

class TRunError : public std::exception {
 public:
  TRunError(std::u16string kind, std::u16string message)
      : FKind(std::move(kind)), FMessage(std::move(message)) {}
  const std::u16string& Kind() const { return FKind; }
  const std::u16string& Message() const { return FMessage; }
  const char* what() const noexcept override { return "TRunError"; }

 private:
  std::u16string FKind;
  std::u16string FMessage;
};

// Kind names of the errors raised in this program.
inline constexpr char16_t kInOutErrorKind[] = u"EInOutError";
inline constexpr char16_t kOSErrorKind[] = u"EOSError";
inline constexpr char16_t kRegistryErrorKind[] = u"ERegistryException";
