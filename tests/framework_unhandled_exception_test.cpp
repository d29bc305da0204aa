/*
 * Checks what fw::runHandler does with a named piece of work: it runs the callable, and when that
 * throws, the front end installed by fw::setFrontEnd receives a single error line of the form
 * "name: class: message". A table of ReportCase values drives the parameterized test, and each
 * case's label becomes its test name. MemoryFrontEnd records the lines in errors and counts passed
 * reports in errorsPassed. The last test reads errorsPassed after each run to show that a report
 * passes only when the same name next succeeds, and only once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/framework/unhandled_exception.h"
#include "platform/kit/memory_front_end.h"

namespace {

using testing_support::PrintTo;

// One row of the table: label names the test, raise throws the exception under test, and expected
// is the exact line the front end must get.
struct ReportCase {
  const char* label;
  std::function<void()> raise;
  const char* expected;
};

class UnhandledExceptionReport : public testing::TestWithParam<ReportCase> {
 protected:
  // The front end is installed before each case and cleared after it, so the global setting never
  // points at a member that is destroyed with the fixture.
  void SetUp() override { fw::setFrontEnd(&frontEnd); }
  void TearDown() override { fw::setFrontEnd(nullptr); }
  MemoryFrontEnd frontEnd;
};

// The report names the handler it escaped, the exception's class and its message, on one line.
TEST_P(UnhandledExceptionReport, NamesHandlerClassAndMessage) {
  fw::runHandler("Timer1 Action", GetParam().raise);
  ASSERT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(frontEnd.errors[0], GetParam().expected);
}

// A standard-library exception such as std::out_of_range is reported under the class name
// exception, and KeyNotFoundException wraps its key as key not found: "key".
INSTANTIATE_TEST_SUITE_P(
    Cases, UnhandledExceptionReport,
    testing::Values(
        ReportCase{"nil_object", [] { throw fw::NilObjectException("the status item is missing"); },
                   "Timer1 Action: NilObjectException: the status item is missing"},
        ReportCase{"key_not_found", [] { throw fw::KeyNotFoundException("Temperature(C)"); },
                   "Timer1 Action: KeyNotFoundException: key not found: \"Temperature(C)\""},
        ReportCase{"type_mismatch",
                   [] { throw fw::TypeMismatchException("text \"x\" is not a number"); },
                   "Timer1 Action: TypeMismatchException: text \"x\" is not a number"},
        ReportCase{"io", [] { throw fw::IOException("cannot write /p: No space left on device"); },
                   "Timer1 Action: IOException: cannot write /p: No space left on device"},
        ReportCase{"runtime", [] { throw fw::RuntimeException("control has no property"); },
                   "Timer1 Action: RuntimeException: control has no property"},
        ReportCase{"standard_library", [] { throw std::out_of_range("vector index"); },
                   "Timer1 Action: exception: vector index"}),
    testing_support::labelName);

TEST(UnhandledException, HandlerThatReturnsReportsNothing) {
  MemoryFrontEnd frontEnd;
  fw::setFrontEnd(&frontEnd);
  int runs = 0;
  fw::runHandler("Open", [&runs] { ++runs; });
  fw::setFrontEnd(nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(frontEnd.errors.empty());
}

// A report holds until the same work next succeeds; other work succeeding leaves it in place.
TEST(UnhandledException, ReportPassesWhenTheSameWorkNextSucceeds) {
  MemoryFrontEnd frontEnd;
  fw::setFrontEnd(&frontEnd);
  const auto fails = [] { throw fw::NilObjectException("no statistics"); };
  const auto succeeds = [] {};
  fw::runHandler("timer \"Timer1\" Action", fails);
  fw::runHandler("slider Action", succeeds);
  // Another name succeeding leaves the count at 0, because passing is tied to the name that
  // failed.
  int passedAfterOtherWork = frontEnd.errorsPassed;
  fw::runHandler("timer \"Timer1\" Action", succeeds);
  int passedAfterTheSameWork = frontEnd.errorsPassed;
  fw::runHandler("timer \"Timer1\" Action", succeeds);
  fw::setFrontEnd(nullptr);

  EXPECT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(passedAfterOtherWork, 0);
  EXPECT_EQ(passedAfterTheSameWork, 1);
  EXPECT_EQ(frontEnd.errorsPassed, 1) << "a report passes once";
}

}  // namespace
