// Exceptions raised into the host: classes, messages, fallbacks.
#include "bridge_fixture.h"

namespace {

// Calls a probe class's shared methods that raise exceptions into a simulated host, then checks
// what the host received. Each test starts its own host, some with services or classes taken away.
// The raised object comes back in the call result, and DescribeException turns it into a class
// name, message, encoding and error number. Service call counts show which steps ran and which
// were skipped.
class ExceptionsTest : public BridgeTest {
 protected:
  zekrt::ExceptionView RaiseRange(int64_t value, int64_t lower, int64_t upper) {
    auto result = rt().CallShared("BridgeProbeZEK", "RaiseRange",
                                  {zekrt::Value::Int64(value), zekrt::Value::Int64(lower), zekrt::Value::Int64(upper)});
    // An ASSERT macro returns without a value, so a helper that returns one has to use EXPECT. A
    // failure here is recorded and the function carries on.
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.exception) << "nothing was raised";
    return rt().DescribeException(result.exception.get());
  }
  // Leaves result.exception unchecked, because some callers expect nothing to be raised.
  zekrt::CallResult Raise(int32_t which) {
    auto result = rt().CallShared("BridgeProbeZEK", "Raise", {zekrt::Value::Int32(which)});
    EXPECT_TRUE(result.ok()) << result.error;
    return result;
  }
};

struct RangeCase {
  const char* name;
  // upper is exclusive: the message prints upper - 1 as the end, so bounds 0 and 3 read as "0 to
  // 2".
  int64_t value, lower, upper;
  const char* message;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// In EmptyRange the value 0 is not below lower 0 but does reach upper 0, so it is "too big" and
// the end prints as 0 - 1 = -1. WideValues would come out wrong if a bound or the value were cut
// to 32 bits.
const RangeCase kRangeCases[] = {
    {"BelowRange", -1, 0, 3, "Parameter index to method StatusAtIndex is too small. Range is 0 to 2, but value is -1."},
    {"AboveRange", 3, 0, 3, "Parameter index to method StatusAtIndex is too big. Range is 0 to 2, but value is 3."},
    {"EmptyRange", 0, 0, 0, "Parameter index to method StatusAtIndex is too big. Range is 0 to -1, but value is 0."},
    {"WideValues", INT64_MIN, 0, INT64_MAX,
     "Parameter index to method StatusAtIndex is too small. Range is 0 to 9223372036854775806, but value is "
     "-9223372036854775808."},
};

class RangeMessageTest : public ExceptionsTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeMessageTest, FormatsTheHostRangeText) {
  StartHost();
  const RangeCase& c = GetParam();
  zekrt::ExceptionView e = RaiseRange(c.value, c.lower, c.upper);
  EXPECT_EQ(e.class_name, "OutOfBoundsException");
  EXPECT_EQ(e.message, c.message);
  EXPECT_EQ(e.message_encoding, static_cast<uint32_t>(kREALEncodingASCII));
  EXPECT_EQ(e.error_number, 0);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeMessageTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExceptionsTest, NilAndEmptyMessagesGiveANilStringAndStillSetTheErrorNumber) {
  StartHost();
  for (int which : {1, 2}) {
    SCOPED_TRACE(which);
    // Counting restarts for each selector, so the expected 0 and 1 describe a single raise.
    rt().ResetCounters();
    auto result = Raise(which);
    ASSERT_TRUE(result.exception);
    zekrt::ExceptionView e = rt().DescribeException(result.exception.get());
    EXPECT_EQ(e.class_name, "NilObjectException");
    EXPECT_TRUE(e.message_nil);
    // No string is built for a nil or empty message, yet the message property is still set once,
    // with nil.
    EXPECT_EQ(rt().ServiceCalls("REALBuildString"), 0u);
    EXPECT_EQ(rt().ServiceCalls("REALSetPropValueString"), 1u);
    EXPECT_EQ(rt().ServiceCalls("REALSetPropValueInt"), 1u);
  }
}

TEST_F(ExceptionsTest, UnknownOrUnmakeableClassFallsBackToRuntimeException) {
  zekrt::HostConfig config;
  config.unmakeable_classes.insert("NilObjectException");
  StartHost(config);
  for (int which : {0, 3}) {
    SCOPED_TRACE(which);
    auto result = Raise(which);
    ASSERT_TRUE(result.exception);
    zekrt::ExceptionView e = rt().DescribeException(result.exception.get());
    EXPECT_EQ(e.class_name, "RuntimeException");
    EXPECT_FALSE(e.message_nil);
    // The fallback replaces the class alone; the text asked for is kept, so each selector still
    // shows its own message.
    EXPECT_EQ(e.message, which == 0 ? "image is nil" : "source is nil");
  }
}

TEST_F(ExceptionsTest, NothingIsRaisedWhenNoExceptionObjectCanBeMade) {
  zekrt::HostConfig config;
  config.unmakeable_classes = {"NilObjectException", "RuntimeException"};
  StartHost(config);
  auto result = Raise(0);
  EXPECT_FALSE(result.exception);
  // With neither the class nor its fallback available there is no object to pass on, so the raise
  // service is not reached.
  EXPECT_EQ(rt().ServiceCalls("RuntimeRaiseException"), 0u);
  // The message string was made and released again (the fixture checks).
  EXPECT_EQ(rt().ServiceCalls("REALBuildString"), 1u);
}

// Each missing service skips only its own step. Services are kept once
// found, so every case starts a host of its own.
struct MissingServiceCase {
  const char* absent;
  bool raised;
  // Compared only when something was raised; the two rows with raised false carry a value that is
  // not read.
  bool message_nil;
};
void PrintTo(const MissingServiceCase& c, std::ostream* os) { *os << c.absent; }

const MissingServiceCase kMissingServiceCases[] = {
    {"REALBuildString", true, true},
    {"REALSetStringEncoding", true, false},
    {"REALSetPropValueString", true, true},
    {"REALSetPropValueInt", true, false},
    {"RuntimeRaiseException", false, true},
    {"PluginNewInstance", false, true},
};

class MissingServiceTest : public ExceptionsTest, public ::testing::WithParamInterface<MissingServiceCase> {};

TEST_P(MissingServiceTest, SkipsOnlyItsStep) {
  const MissingServiceCase& c = GetParam();
  zekrt::HostConfig config;
  config.absent_services = {c.absent};
  StartHost(config);
  auto result = Raise(0);
  ASSERT_EQ(static_cast<bool>(result.exception), c.raised);
  if (result.exception) {
    zekrt::ExceptionView e = rt().DescribeException(result.exception.get());
    EXPECT_EQ(e.message_nil, c.message_nil);
    if (!c.message_nil) {
      EXPECT_EQ(e.message, "image is nil");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Services, MissingServiceTest, ::testing::ValuesIn(kMissingServiceCases),
                         [](const auto& info) { return std::string(info.param.absent); });

}  // namespace
