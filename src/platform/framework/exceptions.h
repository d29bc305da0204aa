/*
 * Defines the program's exception types: RuntimeException derives from std::runtime_error, so
 * catching std::exception catches each of them, and every subclass overrides className to name
 * itself. KeyNotFoundException also keeps the key it was built with.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace fw {

// Every failure the program can meet travels as one of these; the message names what failed.
class RuntimeException : public std::runtime_error {
 public:
  explicit RuntimeException(const std::string& message) : std::runtime_error(message) {}
  // Virtual, so through a RuntimeException reference it names the most derived type, such as
  // "NilObjectException".
  virtual const char* className() const noexcept { return "RuntimeException"; }
};

class NilObjectException : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
  const char* className() const noexcept override { return "NilObjectException"; }
};

class KeyNotFoundException : public RuntimeException {
 public:
  // For key x the message reads: key not found: "x".
  explicit KeyNotFoundException(const std::string& key)
      : RuntimeException("key not found: \"" + key + "\""), key_(key) {}
  const char* className() const noexcept override { return "KeyNotFoundException"; }
  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
};

class TypeMismatchException : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
  const char* className() const noexcept override { return "TypeMismatchException"; }
};

class IOException : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
  const char* className() const noexcept override { return "IOException"; }
};

}  // namespace fw
