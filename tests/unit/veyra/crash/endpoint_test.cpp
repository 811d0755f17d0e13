// The crash-report endpoint: what init accepts, and why it refuses the rest.

#include <gtest/gtest.h>

#include "veyra/crash/crash.hpp"

namespace veyra::crash {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(Endpoint, TheShippedShapeParsesIntoKeyHostAndProject) {
  const std::string endpoint = "https://" + std::string(kKey) + "@crash.kestrova.test/0000000000000042";
  const auto dsn = Dsn::parse(endpoint);
  ASSERT_TRUE(dsn) << dsn.error().message;
  EXPECT_EQ(*dsn, (Dsn{std::string(kKey), "crash.kestrova.test", "0000000000000042"}));
  EXPECT_EQ(dsn->store_url(), "https://crash.kestrova.test/api/0000000000000042/store/");
}

struct Refusal {
  const char* name;
  const char* endpoint;
  const char* reason;
};
void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.endpoint;
}

class RefusedEndpoint : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedEndpoint, IsRefusedWithItsReason) {
  const auto dsn = Dsn::parse(GetParam().endpoint);
  ASSERT_FALSE(dsn);
  EXPECT_EQ(dsn.error().message, std::string("invalid value for DSN: ") + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedEndpoint,
    ::testing::Values(
        Refusal{"HttpScheme", "http://0123456789abcdef0123456789abcdef@crash.kestrova.test/42",
                "the scheme must be https"},
        Refusal{"SchemeInCapitals", "HTTPS://0123456789abcdef0123456789abcdef@crash.kestrova.test/42",
                "the scheme must be https"},
        Refusal{"NoScheme", "0123456789abcdef0123456789abcdef@crash.kestrova.test/42",
                "the scheme must be https"},
        Refusal{"KeyTooShort", "https://0123456789abcdef0123456789abcde@crash.kestrova.test/42",
                "the public key must be 32 lower-case hexadecimal digits"},
        Refusal{"KeyTooLong", "https://0123456789abcdef0123456789abcdef0@crash.kestrova.test/42",
                "the public key must be 32 lower-case hexadecimal digits"},
        Refusal{"KeyInCapitals", "https://0123456789ABCDEF0123456789abcdef@crash.kestrova.test/42",
                "the public key must be 32 lower-case hexadecimal digits"},
        Refusal{"KeyWithPassword", "https://0123456789abcdef0123456789abcdef:secret@crash.kestrova.test/42",
                "the public key must be 32 lower-case hexadecimal digits"},
        Refusal{"NoKey", "https://crash.kestrova.test/42", "missing public key"},
        Refusal{"EmptyKey", "https://@crash.kestrova.test/42", "missing public key"},
        Refusal{"NoHost", "https://0123456789abcdef0123456789abcdef@/42", "missing host"},
        Refusal{"NoProject", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test",
                "missing project id"},
        Refusal{"EmptyProject", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test/",
                "the project id must be a decimal number"},
        Refusal{"ProjectNotDecimal", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test/abc",
                "the project id must be a decimal number"},
        Refusal{"ProjectNegative", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test/-42",
                "the project id must be a decimal number"},
        Refusal{"PathBeyondProject", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test/42/extra",
                "the path must be the project id alone"},
        Refusal{"Query", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test/42?x=1",
                "the path must be the project id alone"},
        Refusal{"Port", "https://0123456789abcdef0123456789abcdef@crash.kestrova.test:8443/42",
                "the address must not name a port"},
        Refusal{"HostWithSpace", "https://0123456789abcdef0123456789abcdef@crash kestrova.test/42",
                "the host must be a host name"},
        Refusal{"TwoUserParts", "https://0123456789abcdef0123456789abcdef@evil.test@crash.kestrova.test/42",
                "the host must be a host name"}),
    [](const auto& refusal) { return std::string(refusal.param.name); });

TEST(Endpoint, InitRefusesWhatDoesNotParseAndStartsNothing) {
  auto guard = init("https://crash.kestrova.test/42");
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().message, "invalid value for DSN: missing public key");
  EXPECT_TRUE(flush(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace veyra::crash
