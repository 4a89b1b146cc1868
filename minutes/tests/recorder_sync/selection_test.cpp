/*
 * Checks the steps that come before a transfer: validating the request, parsing the pen's file
 * listing, refusing a pen that records, matching the selected files to the listing and choosing
 * the hotspot's name. Parsing and validation are called on plain values. The steps that talk to
 * the pen run over SimulatedPenLink without a hotspot server, on a clock that jumps two seconds at
 * each look, so that waits for a silent pen end without real delay. Expected errors are mostly
 * compared whole, code and message, so a changed wording fails here too.
 */
#include "minutes/recorder_sync/selection.hpp"

#include <gtest/gtest.h>

#include "recorder_sync/pen_fixture.hpp"

namespace minutes::recorder_sync {
namespace {

using C = RecorderSyncErrorCode;

// The braces pick the constructor that takes a range, since the iterators do not convert to single
// bytes.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Leaves the serial number and the SSID unset, so a test that needs one sets it itself.
RecorderSyncRunRequest request(std::vector<RecorderSyncSelection> files) {
  return RecorderSyncRunRequest{"pen-1", std::nullopt, std::nullopt, std::move(files)};
}

TEST(SyncRequest, Limits) {
  struct Case {
    RecorderSyncRunRequest request;
    std::optional<RecorderSyncError> error;
  };
  std::vector<RecorderSyncSelection> many;
  // 201 files are one more than a request may hold; the first 200 of them make the largest request
  // that passes.
  for (int i = 0; i < 201; ++i) many.push_back({"0:/REC/" + std::to_string(i), 1, 0});
  std::vector<RecorderSyncSelection> two_hundred(many.begin(), many.begin() + 200);
  // The sizes sit right on the limits: one file may have 4,294,967,296 bytes and a batch twice
  // that, and a single byte more is refused with a different code for each. Paths are compared
  // with case, so 0:/a and 0:/A are two files and only the second 0:/a is a duplicate. An
  // ideographic space counts as blank in the device id.
  const std::vector<Case> cases = {
      {RecorderSyncRunRequest{"  ", {}, {}, {{"0:/a", 1, 0}}}, sync_error(C::RecorderNotConnected, "recording pen device id is missing")},
      {RecorderSyncRunRequest{"\t\u3000", {}, {}, {{"0:/a", 1, 0}}},
       sync_error(C::RecorderNotConnected, "recording pen device id is missing")},
      {request({}), sync_error(C::RecorderListFailed, "recorder sync requires between 1 and 200 files")},
      {request(many), sync_error(C::RecorderListFailed, "recorder sync requires between 1 and 200 files")},
      {request(two_hundred), std::nullopt},
      {request({{"0:/REC/../x", 1, 0}}), sync_error(C::RecorderListFailed, "recording pen file path is unsafe")},
      {request({{"0:/a", 4'294'967'296ull, 0}}), std::nullopt},
      {request({{"0:/a", 4'294'967'297ull, 0}}), sync_error(C::TcpSizeMismatch, "recording pen file exceeds 4294967296 bytes")},
      {request({{"0:/a", 1, 0}, {"0:/A", 1, 0}, {"0:/a", 1, 0}}),
       sync_error(C::RecorderListFailed, "recording pen file 0:/a was selected twice")},
      {request({{"0:/a", 4'294'967'296ull, 0}, {"0:/b", 4'294'967'296ull, 0}}), std::nullopt},
      {request({{"0:/a", 4'294'967'296ull, 0}, {"0:/b", 4'294'967'296ull, 0}, {"0:/c", 1, 0}}),
       sync_error(C::DiskInsufficient, "recorder sync batch is larger than the supported size")},
  };
  // The cases have no names, so a failure is reported by its index, counted from 0.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto checked = validate_request(cases[i].request);
    if (cases[i].error) {
      ASSERT_FALSE(checked) << i;
      EXPECT_EQ(checked.error(), *cases[i].error) << i;
    } else {
      EXPECT_TRUE(checked) << i << ": " << checked.error().message;
    }
  }
}

TEST(PenListing, LinesParseOrAreSetAside) {
  // A name may itself contain hyphens, as 2024-05-01-a.opus does, so the size and the duration
  // have to be taken from the end of the line. The size needs its B, and one too large for 64 bits
  // sets the line aside instead of wrapping.
  const auto listing = parse_file_list(bytes(
      "0:/REC/2024-05-01-a.opus - 123456B - 12.5s\r\n"
      "0:/REC/a.opus-100-12.5s\n"
      "/REC/a.opus-100B-1.0s\n"
      "0:/REC/../a.opus-100B-1.0s\n"
      "0:/REC/b.opus\t-\t+42 B - 3.1234 s\n"
      "0:/REC/c\xC3\xA9.opus - 7B - 4.000s\n"
      "0:/REC/\xE5\xBD\x95\xE9\x9F\xB3.opus - 8B - 1.0s\n"
      "0:/REC/f\xE9.opus - 7B - 4.000s\n"
      "0:/REC/g\xC2\x85.opus - 7B - 4.000s\n"
      "0:/REC/d.opus - 7B - 12s\n"
      "0:/REC/e.opus - 99999999999999999999B - 1.0s\n"
      "\n   \n"));
  // Eleven lines hold text: five become files and six are set aside. The blank ones count as
  // neither.
  ASSERT_EQ(listing.files.size(), 5u);
  EXPECT_EQ(listing.files[0], (RecorderFile{"0:/REC/2024-05-01-a.opus", "REC/2024-05-01-a.opus", 123'456, 12'500}));
  // Accepts tabs, a plus sign and a space before the unit; 3.1234 seconds become 3,123 ms, without
  // the part below a millisecond.
  EXPECT_EQ(listing.files[1], (RecorderFile{"0:/REC/b.opus", "REC/b.opus", 42, 3'123}));
  // Names in other scripts stay as UTF-8; bytes that are not UTF-8 set the line aside.
  EXPECT_EQ(listing.files[2], (RecorderFile{"0:/REC/c\xC3\xA9.opus", "REC/c\xC3\xA9.opus", 7, 4'000}));
  EXPECT_EQ(listing.files[3], (RecorderFile{"0:/REC/\xE5\xBD\x95\xE9\x9F\xB3.opus",
                                            "REC/\xE5\xBD\x95\xE9\x9F\xB3.opus", 8, 1'000}));
  EXPECT_EQ(listing.files[4].duration_ms, 12'000u);  // "12s" is twelve seconds
  // Lines set aside keep their order and are made valid text: the lone byte E9 becomes U+FFFD. C2
  // 85 is valid UTF-8 but encodes a control character, so that line is refused and kept unchanged.
  EXPECT_EQ(listing.ignored_lines,
            (std::vector<std::string>{"0:/REC/a.opus-100-12.5s", "/REC/a.opus-100B-1.0s", "0:/REC/../a.opus-100B-1.0s",
                                      "0:/REC/f\xEF\xBF\xBD.opus - 7B - 4.000s",
                                      "0:/REC/g\xC2\x85.opus - 7B - 4.000s",
                                      "0:/REC/e.opus - 99999999999999999999B - 1.0s"}));
  EXPECT_TRUE(parse_file_list({}).files.empty());
}

TEST(PenListing, HundredThousandFilesInOnePass) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "0:/REC/" + std::to_string(i) + ".opus - 1000B - 1.5s\n";
  // Identical bad lines are all kept, not merged, which the count of 1,000 below relies on.
  for (int i = 0; i < 1'000; ++i) text += "0:/../../etc/passwd-1B-1s\n";
  const auto listing = parse_file_list(bytes(text));
  // The limit of 200 files applies to a request, not to what the pen may list.
  EXPECT_EQ(listing.files.size(), 100'000u);
  EXPECT_EQ(listing.ignored_lines.size(), 1'000u);
}

TEST(PenListing, ReadOverBluetoothWithinOneMebibyte) {
  testing::SimulatedPenLink link;
  auto env = testing::test_env(link, "127.0.0.1:1");
  link.listing = "0:/REC/a.opus - 10B - 1.0s\n";
  auto listing = request_file_list_with_retry(env);
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_EQ(listing->files.size(), 1u);

  // 1 MiB is 1,048,576 bytes, so this listing is 51,424 bytes too long.
  link.listing = std::string(1'100'000, 'x');
  auto oversized = request_file_list_with_retry(env);
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), sync_error(C::RecorderListFailed, "recording pen file list exceeded 1 MiB"));
  // The first, good listing took one request. The oversized one is asked for three times before
  // its error is returned, so being too long does not end the retries early.
  EXPECT_EQ(link.count(0x05), 4u);  // one, then three attempts
}

TEST(PenListing, APenThatRecordsIsNotSynced) {
  namespace runner = minutes::recording_pen::sync::runner;
  testing::SimulatedPenLink link;
  auto env = testing::test_env(link, "127.0.0.1:1");
  struct Case {
    std::uint8_t state;
    bool refused;
  };
  // Only 1 and 2 are refused; 3 passes just as 0 does, so a test for anything but zero would be
  // wrong.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}}) {
    link.recording_state = c.state;
    auto checked = runner::check_not_recording(env);
    EXPECT_EQ(!checked, c.refused) << int(c.state);
    if (!checked) {
      EXPECT_EQ(checked.error(),
                sync_error(C::RecorderRecording, "recording pen is recording; stop it before syncing files"));
    }
  }
}

// Hands the simulated pen to the inspection as a connection of its own.
class BorrowedLink final : public PenLink {
 public:
  // The inspection takes ownership of the link it is given. This wrapper lets it do so while the
  // pen itself stays with the test, which changes its answers between calls and has to keep it
  // alive.
  explicit BorrowedLink(PenLink& link) : link_(link) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> frame) override { return link_.write(frame); }
  std::expected<recording_pen::PenDrain, std::string> drain() override { return link_.drain(); }
  std::expected<void, std::string> open_hotspot(std::chrono::milliseconds limit) override {
    return link_.open_hotspot(limit);
  }
  std::expected<void, std::string> close_hotspot() override { return link_.close_hotspot(); }

 private:
  PenLink& link_;
};

TEST(PenListing, TheListCommandsInspectionOfAPen) {
  namespace runner = minutes::recording_pen::sync::runner;
  testing::SimulatedPenLink link;
  const auto env = testing::test_env(link, "127.0.0.1:1");
  int opened = 0;
  // Stands in for the connection step and counts its calls, so the test can tell an id refused
  // beforehand from a pen that could not be reached.
  const runner::PenOpener open = [&](const std::string& id) -> SyncResult<runner::InspectedPen> {
    ++opened;
    if (id == "gone") return std::unexpected(sync_error(C::RecorderNotConnected, "pen gone is out of reach"));
    return runner::InspectedPen{std::make_unique<BorrowedLink>(link), std::nullopt, "A4 pen", "SN1"};
  };
  for (const char* blank : {"", " \t", "\u3000"}) {
    auto missing = runner::inspect_device(blank, open, env);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), sync_error(C::RecorderNotConnected, "recording pen device id is missing"));
  }
  EXPECT_EQ(opened, 0) << "no connection for a missing id";
  auto unreachable = runner::inspect_device("gone", open, env);
  ASSERT_FALSE(unreachable);
  // The opener's error comes back unchanged, with its own code and message.
  EXPECT_EQ(unreachable.error(), sync_error(C::RecorderNotConnected, "pen gone is out of reach"));

  link.recording_state = 2;
  auto recording = runner::inspect_device("pen-1", open, env);
  ASSERT_FALSE(recording);
  // The wording differs from the one for a sync: here it speaks of listing files, not of syncing
  // them.
  EXPECT_EQ(recording.error(),
            sync_error(C::RecorderRecording, "recording pen is recording; stop it before listing files"));

  link.recording_state = 0;
  link.listing = "0:/REC/a.opus - 10B - 1.0s\nnot a file\n";
  auto inspected = runner::inspect_device("pen-1", open, env);
  ASSERT_TRUE(inspected) << inspected.error().message;
  EXPECT_EQ(inspected->device_id, "pen-1");
  EXPECT_EQ(inspected->name, "A4 pen");
  EXPECT_EQ(inspected->serial_number, "SN1");
  EXPECT_EQ(inspected->recording_state.state_class, 0);
  EXPECT_EQ(inspected->recording_state.raw, 0);
  ASSERT_EQ(inspected->listing.files.size(), 1u);
  EXPECT_EQ(inspected->listing.files[0].device_path, "0:/REC/a.opus");
  // A line that does not parse is handed back with the result and does not fail the inspection.
  EXPECT_EQ(inspected->listing.ignored_lines, std::vector<std::string>{"not a file"});
}

TEST(PenListing, MatchingResolvesSizes) {
  testing::SimulatedPenLink link;
  auto env = testing::test_env(link, "127.0.0.1:1");
  // 0:/b is listed twice with different values, and 0:/a has size 0, which stands for an unknown
  // size.
  const std::vector<RecorderFile> listed = {{"0:/a", "a", 0, 1'000}, {"0:/b", "b", 50, 2'000}, {"0:/b", "b", 60, 3'000}};
  // Results follow the order of the selections, not of the listing. For 0:/b the request gives no
  // size, so the listed 60 is used, while its 9,000 ms win over the listed 3,000. For 0:/a the
  // request's 70 fills the gap in the listing.
  auto matched = match_selections(env, listed, {{"0:/b", 0, 9'000}, {"0:/a", 70, 0}});
  ASSERT_TRUE(matched) << matched.error().message;
  EXPECT_EQ((*matched)[0].resolved_size, 60u);  // the later entry counts
  EXPECT_EQ((*matched)[0].duration_ms, 9'000u);
  EXPECT_EQ((*matched)[1].resolved_size, 70u);
  // Neither the listing nor the request knows the size: the pen is asked and stays silent.
  auto unknown = match_selections(env, listed, {{"0:/a", 0, 0}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), sync_error(C::RecorderListFailed, "could not determine size of 0:/a"));
  // The simulated pen has no answer to 0x07. A count of one also shows that the first matching,
  // where both sizes were known, did not ask the pen.
  EXPECT_EQ(link.count(0x07), 1u);
}

// The name is chosen in a fixed order: an SSID in the request, then the request's serial number,
// then the pen's own, the last two behind AP_.
TEST(HotspotName, FromTheRequestOrTheSerialNumber) {
  auto r = request({{"0:/a", 1, 0}});
  EXPECT_EQ(hotspot_ssid(r, "SN1").value(), "AP_SN1");
  r.device_sn = "SN2";
  EXPECT_EQ(hotspot_ssid(r, "SN1").value(), "AP_SN2");
  r.hotspot_ssid = " Pen Hotspot ";
  // The spaces around a given name are kept, as they may belong to the network's real name.
  EXPECT_EQ(hotspot_ssid(r, "SN1").value(), " Pen Hotspot ");
  for (const std::string& bad : std::vector<std::string>{"   ", "AP\t1", "\u3000\u00a0"}) {
    r.hotspot_ssid = bad;
    // The request still holds SN2 here, so a bad SSID is refused and not quietly replaced by
    // AP_SN2.
    auto refused = hotspot_ssid(r, std::nullopt);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "recording pen hotspot SSID is invalid");
  }
  // A fresh request has neither an SSID nor a serial number, and the pen gives none, so there is
  // nothing to build a name from.
  EXPECT_EQ(hotspot_ssid(request({{"0:/a", 1, 0}}), std::nullopt).error().message,
            "recording pen serial number is unavailable; confirm the hotspot SSID");
}

}  // namespace
}  // namespace minutes::recorder_sync
