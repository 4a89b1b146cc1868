// Reading command arguments: what each payload gives for each kind, as answer texts.

#include "app/ipc/args.hpp"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ipc/contract_guard.hpp"

namespace app::ipc {
namespace {

// A read rendered as one line: the value's JSON, "absent", or "error: {text}".
template <class T>
std::string show(const std::expected<T, std::string>& r) {
  if (!r) return "error: " + r.error();
  return base::json::to_json(*r);
}
template <class T>
std::string show(const std::expected<std::optional<T>, std::string>& r) {
  if (!r) return "error: " + r.error();
  return *r ? base::json::to_json(**r) : std::string("absent");
}

using Read = std::function<std::string(const Args&)>;
template <class T>
Read required(std::string key) {
  return [key](const Args& a) { return show(a.required<T>(key)); };
}
template <class T>
Read optional(std::string key) {
  return [key](const Args& a) { return show(a.optional<T>(key)); };
}

struct Case {
  const char* payload;
  Read read;
  std::string expected;
};

TEST(Args, EachKindReadsItsValuesAndRefusesTheRest) {
  const std::string missing_room =
      "error: invalid args `roomId` for command `cmd`: command cmd missing required key roomId";
  std::vector<Case> cases = {
      {R"({"roomId":"!a:x","other":1})", required<std::string>("roomId"), R"("!a:x")"},
      {R"({"roomId":""})", required<std::string>("roomId"), R"("")"},
      {R"({})", required<std::string>("roomId"), missing_room},
      {R"({"room_id":"!a"})", required<std::string>("roomId"), missing_room},
      {R"({"RoomId":"!a"})", required<std::string>("roomId"), missing_room},
      {R"(["!a"])", required<std::string>("roomId"), missing_room},
      {R"("text")", required<std::string>("roomId"), missing_room},
      {R"({"roomId":null})", required<std::string>("roomId"),
       "error: invalid args `roomId` for command `cmd`: invalid type: null, expected a string"},
      {R"({"roomId":7})", required<std::string>("roomId"),
       "error: invalid args `roomId` for command `cmd`: invalid type: integer `7`, expected a "
       "string"},
      // Optional: missing, null and a payload that is not an object give no value.
      {R"({"name":null})", optional<std::string>("name"), "absent"},
      {R"({})", optional<std::string>("name"), "absent"},
      {R"([1,2])", optional<std::string>("name"), "absent"},
      {R"({"name":"n"})", optional<std::string>("name"), R"("n")"},
      {R"({"name":false})", optional<std::string>("name"),
       "error: invalid args `name` for command `cmd`: invalid type: boolean `false`, expected a "
       "string"},
      // A repeated key counts with its last value.
      {R"({"name":"a","name":"b"})", optional<std::string>("name"), R"("b")"},
      // Booleans only from true and false.
      {R"({"enabled":true})", required<bool>("enabled"), "true"},
      {R"({"enabled":1})", required<bool>("enabled"),
       "error: invalid args `enabled` for command `cmd`: invalid type: integer `1`, expected a "
       "boolean"},
      // Unsigned integers: no fractions, no strings, no negatives, within the type's range.
      {R"({"limit":20})", required<std::uint32_t>("limit"), "20"},
      {R"({"limit":20.0})", required<std::uint32_t>("limit"),
       "error: invalid args `limit` for command `cmd`: invalid type: floating point `20`, "
       "expected u32"},
      {R"({"limit":"20"})", required<std::uint32_t>("limit"),
       "error: invalid args `limit` for command `cmd`: invalid type: string \"20\", expected u32"},
      {R"({"limit":-1})", required<std::uint32_t>("limit"),
       "error: invalid args `limit` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296})", required<std::uint32_t>("count"),
       "error: invalid args `count` for command `cmd`: invalid value: integer `4294967296`, "
       "expected u32"},
      {R"({"revision":4294967296})", required<std::uint64_t>("revision"), "4294967296"},
      {R"({"revision":18446744073709551615})", required<std::uint64_t>("revision"),
       "18446744073709551615"},
      {R"({"page":null})", optional<std::uint32_t>("page"), "absent"},
      // Lists: empty is a value, null an absence; the first bad element fails the whole list.
      {R"({"botIds":[]})", optional<std::vector<std::string>>("botIds"), "[]"},
      {R"({"botIds":null})", optional<std::vector<std::string>>("botIds"), "absent"},
      {R"({"botIds":["a",2]})", optional<std::vector<std::string>>("botIds"),
       "error: invalid args `botIds` for command `cmd`: invalid type: integer `2`, expected a "
       "string"},
      // Raw JSON takes null as a value.
      {R"({"transcript":null})", required<base::json::Value>("transcript"), "null"},
      {R"({})", required<base::json::Value>("transcript"),
       "error: invalid args `transcript` for command `cmd`: command cmd missing required key "
       "transcript"},
  };
  for (const Case& c : cases) {
    Args args("cmd", shell::Payload::from_json(c.payload));
    EXPECT_EQ(c.read(args), c.expected) << c.payload;
  }
}

TEST(Args, ABytesPayloadRefusesEveryKeyedArgument) {
  Args args("minutes_export_binary", shell::Payload::from_bytes({1, 2, 3}));
  const std::string expected =
      "error: invalid args `bytes` for command `minutes_export_binary`: command "
      "minutes_export_binary expected a value for key bytes but the IPC call used a bytes "
      "payload";
  EXPECT_EQ(show(args.required<std::vector<std::uint8_t>>("bytes")), expected);
  EXPECT_EQ(show(args.optional<std::vector<std::uint8_t>>("bytes")), expected);
}

// The reader's own causes name the command and the key, never a value of the caller's: however
// long the names, they are given whole.
TEST(Args, TheReadersOwnCausesAreNeverCut) {
  const std::string command(80, 'c');
  const std::string key(60, 'k');
  Args bytes(command, shell::Payload::from_bytes({1}));
  EXPECT_EQ(show(bytes.required<std::string>(key)),
            "error: invalid args `" + key + "` for command `" + command + "`: command " +
                command + " expected a value for key " + key +
                " but the IPC call used a bytes payload");
  Args empty(command, shell::Payload::from_json("{}"));
  EXPECT_EQ(show(empty.required<std::string>(key)),
            "error: invalid args `" + key + "` for command `" + command + "`: command " +
                command + " missing required key " + key);
}

TEST(Args, APayloadTheShellParsedIsReadWithoutParsingItsTextAgain) {
  // The text stands for what the page sent; the reader must take the shell's parsed value, so a
  // text it would refuse proves it did not parse the text a second time.
  auto parsed = base::json::parse(R"({"roomId":"!a:x","limit":5})");
  ASSERT_TRUE(parsed);
  Args args("matrix_get_room_timeline",
            shell::Payload::from_parsed(
                "not json", std::make_shared<const base::json::Value>(std::move(*parsed))));
  EXPECT_EQ(show(args.required<std::string>("roomId")), R"("!a:x")");
  EXPECT_EQ(show(args.optional<std::int64_t>("limit")), "5");
  EXPECT_EQ(show(args.optional<std::string>("missing")), "absent");
}

TEST(Args, AHostilePayloadIsAnArgumentError) {
  std::string deep = R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  Args args("cmd", shell::Payload::from_json(deep));
  auto a = args.required<base::json::Value>("a");
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().starts_with("invalid args `a` for command `cmd`: recursion limit exceeded"))
      << a.error();
}

TEST(Args, AnArgumentErrorRepeatsOnlyTheStartOfAHugeValue) {
  struct Huge {
    std::string key, value, expected_start, expected_end;
  };
  const std::string ascii(10u << 20, 'a');
  std::string accents;  // two-byte characters, so a byte count cuts inside one
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";
  for (const Huge& c : std::vector<Huge>{
           {"limit", ascii, "invalid args `limit` for command `cmd`: invalid type: string \"aaa",
            "a\u2026\", expected u32"},
           {"limit", "x" + accents, "invalid args `limit` for command `cmd`: invalid type: string "
                                    "\"x\xC3\xA9",
            "\xC3\xA9\u2026\", expected u32"},
       }) {
    std::string payload = "{\"" + c.key + "\":" + base::json::Value(c.value).to_string() + "}";
    Args args("cmd", shell::Payload::from_json(payload));
    auto read = args.required<std::uint32_t>(c.key);
    ASSERT_FALSE(read);
    const std::string& text = read.error();
    EXPECT_LT(text.size(), 256u);
    EXPECT_TRUE(text.starts_with(c.expected_start)) << text;
    EXPECT_TRUE(text.ends_with(c.expected_end)) << text;
  }
  // A short value is repeated whole.
  Args short_value("cmd", shell::Payload::from_json(R"({"limit":"twenty"})"));
  EXPECT_EQ(short_value.required<std::uint32_t>("limit").error(),
            "invalid args `limit` for command `cmd`: invalid type: string \"twenty\", expected u32");
}

TEST(Args, TheFirstFailingArgumentIsTheOneReported) {
  Args args("cmd", shell::Payload::from_json(R"({"b":1})"));
  auto first = args.required<std::string>("a");
  auto second = args.required<std::string>("b");
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error(),
            "invalid args `a` for command `cmd`: command cmd missing required key a");
}

// The guard every command test program installs: a read of a key outside the command's
// contract entry, or of another type than the entry declares, fails the test; the contract's own
// keys and a test's own commands pass.
TEST(ArgsContract, AReadOutsideTheContractFailsTheTest) {
  testing::ContractGuard guard;
  guard.SetUp();
  Args args("matrix_set_room_name", shell::Payload::from_json(R"({"roomId":"!r:x","title":"x"})"));
  EXPECT_NONFATAL_FAILURE((void)args.optional<std::string>("title"),
                          "command matrix_set_room_name reads the argument `title`");
  EXPECT_NONFATAL_FAILURE((void)args.required<bool>("roomId"),
                          "reads the argument `roomId` as boolean: its entry in "
                          "app/include/app/ipc/contract.hpp should say `roomId:boolean`, not "
                          "`roomId:string`");
  EXPECT_EQ(show(args.required<std::string>("roomId")), "\"!r:x\"");
  Args own("sync_echo", shell::Payload::from_json(R"({"text":"x"})"));
  EXPECT_EQ(show(own.required<std::string>("text")), "\"x\"");
  guard.TearDown();
}

}  // namespace
}  // namespace app::ipc
