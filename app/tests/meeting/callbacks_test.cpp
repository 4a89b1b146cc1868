// The meeting page's callbacks: control events, the sign-in ready callback and the
// meeting-created callback, against tables of well-formed and malformed URLs.

#include "app/meeting/callbacks.hpp"

#include <gtest/gtest.h>

namespace app::meeting {
namespace {

// Runs meeting callback URLs through their parsers and pins both the values read and the exact
// refusal messages. A parser has three outcomes: an error for a malformed callback, success with
// an empty optional for a URL that belongs to some other callback, and success with a value. The
// tests therefore look at the outer result first and the optional second, before they dereference
// twice. Control URLs yield a variant with one type per event, the sign-in callback yields its
// state, and the meeting-created callback yields a code with its join URL. The small helpers here
// turn text into a Url and assemble control queries.
Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

constexpr std::string_view kControl = "tamsi.messenger://meeting-control";
// Two distinct well-formed ids, so that a call list built from both fails for its users and not
// for a repeated id.
constexpr std::string_view kCall1 = "67e55044-10b1-426f-9247-bb680e5fe0c8";
constexpr std::string_view kCall2 = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string control(std::string_view query) {
  return std::string(kControl) + "?" + std::string(query);
}

// Builds two calls in the form id|user joined by a comma, with the bar percent-encoded as %7C so
// that it survives in a URL. The first argument goes with kCall1 and the second with kCall2.
std::string calls(std::string_view a, std::string_view b) {
  return std::string(kCall1) + "%7C" + std::string(a) + "," + std::string(kCall2) + "%7C" +
         std::string(b);
}

TEST(MeetingControlCallbacks, MalformedOnesAreRefusedWithTheirRule) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Refused as an operation id and as a reason; the well-formed cases use short ones.
  const std::string op129(129, 'o');
  // Several rows break more than one rule, so the expected message also fixes the order of the
  // checks. For example, "enabled=true" has no event at all, yet the complaint is about the
  // always-on-top parameter, because misplaced parameters are looked for before the event is
  // judged. Parameter names are case-sensitive, as "Event=clear" shows, and a path, port or
  // fragment is refused as a wrong URL shape.
  const Case cases[] = {
      {control("event=clear&host=true"), "invalid meeting control event"},
      {control("event=ready"), "invalid meeting ready control parameters"},
      {control("event=ready&host=yes"), "invalid meeting ready control parameters"},
      {control("event=ready&host=true&decision=end"), "invalid meeting ready control parameters"},
      {control("event=close&host=true&decision=end"), "unexpected meeting close control parameter: host"},
      {control("event=close"), "invalid meeting close decision"},
      {control("event=close&decision=stay"), "invalid meeting close decision"},
      {control("event=invite&code=ABCD-EFGH-JKMN-PQRS"), "meeting context parameters are only valid on ready"},
      {control("enabled=true"), "meeting always-on-top parameter is only valid on always-on-top"},
      {control("event=always-on-top"), "invalid meeting always-on-top parameter"},
      {std::string(kControl), "invalid meeting control event"},
      {control("event=dance"), "invalid meeting control event"},
      {control("Event=clear"), "unsupported meeting control parameter: Event"},
      {control("event=clear&event=clear"), "duplicate meeting control parameter: event"},
      {std::string(kControl) + "/x?event=clear", "unsupported meeting control URL shape"},
      {std::string(kControl) + ":99?event=clear", "unsupported meeting control URL shape"},
      {std::string(kControl) + "?event=clear#f", "unsupported meeting control URL shape"},
      {control("event=invite-committed&users=@a:x.org"), "invite-committed requires operationId"},
      {control("event=invite-committed&operationId=1"), "invite-committed requires users"},
      {control("event=invite-committed&operationId=" + op129 + "&users=@a:x.org"),
       "invite-committed user count is invalid"},
      {control("event=invite-committed&operationId=1&users=nobody"), "invite-committed contains an invalid user id"},
      {control("event=invite-committed&operationId=1&users=@a:x.org,@a:x.org"),
       "invite-committed contains duplicate user ids"},
      {control("event=invite-committed&operationId=1&users=@a:x.org,@b:x.org&calls=" +
               std::string(kCall1) + "%7C@a:x.org"),
       "meeting calls do not match invited users"},
      {control("event=invite-committed&operationId=1&users=@a:x.org,@b:x.org"),
       "meeting calls do not match invited users"},
      {control("event=invite-committed&operationId=1&users=@a:x.org,@b:x.org&calls=" +
               calls("@a:x.org", "@c:x.org")),
       "meeting calls do not match invited users"},
      {control("event=invite-committed&operationId=1&users=,,"), "meeting call count is invalid"},
      {control("event=invite-failed&operationId=1&users=@a:x.org"), "invite-failed must not contain added users"},
      {control("event=invite-failed"), "invite-failed requires operationId"},
      {control("event=invite-failed&operationId=" + op129), "invite-failed operationId is invalid"},
      {control("event=invite-failed&operationId=1&reason=" + op129), "invite-failed reason is invalid"},
      {control("event=invite-failed&operationId=1&existing=@a:x.org,@a:x.org"),
       "meeting callback contains duplicate user ids"},
      {control("event=call-invitees"), "call-invitees requires calls"},
      {control("event=call-invitees&calls=nobar"), "meeting call is invalid"},
      {control("event=call-invitees&calls=xyz%7C@a:x.org"), "meeting call id is invalid"},
      {control("event=call-invitees&calls=" + std::string(kCall1) + "%7Cnobody"), "meeting call user id is invalid"},
      {control("event=call-invitees&calls=" + calls("@a:x.org", "@a:x.org")), "meeting call contains duplicate values"},
      {control("event=cancel-invitee-call&userId=@a:x.org"), "cancel-invitee-call requires callId"},
      {control("event=cancel-invitee-call&callId=x&userId=@a:x.org"), "cancel-invitee-call callId is invalid"},
      {control("event=cancel-invitee-call&callId=" + std::string(kCall1)), "cancel-invitee-call requires userId"},
      {control("event=cancel-invitee-call&callId=" + std::string(kCall1) + "&userId=a"),
       "cancel-invitee-call userId is invalid"},
      {control("event=invite&joined=@a:x.org,bad"), "meeting joined participant contains an invalid user id"},
  };
  for (const auto& c : cases) {
    // The outer result must be an error: a URL taken for some other callback would count as
    // success with an empty optional and fail here.
    auto parsed = parse_control_callback(url(c.text));
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(MeetingControlCallbacks, WellFormedOnesGiveTheirEvent) {
  // The join URL arrives percent-encoded and is returned decoded. Its last path segment is "x" and
  // not the code, so ready does not compare the two, unlike the meeting-created callback.
  auto ready = parse_control_callback(
      url(control("event=ready&host=true&code=ABCD-EFGH-JKMN-PQRS&joinUrl=https%3A%2F%2Fm.example%2Fj%2Fx")));
  ASSERT_TRUE(ready && *ready);
  const auto& r = std::get<Ready>(**ready);
  EXPECT_TRUE(r.host);
  EXPECT_EQ(r.code, "ABCD-EFGH-JKMN-PQRS");
  EXPECT_EQ(r.join_url, "https://m.example/j/x");

  auto invite = parse_control_callback(url(control("event=invite&joined=@a:x.org,,@a:x.org,@b:x.org")));
  ASSERT_TRUE(invite && *invite);
  // Joined users are cleaned up, not refused: of the four items the empty one and the repeated
  // @a:x.org are dropped, and the order of first appearance stays. The same repeat in the users of
  // invite-committed is an error.
  EXPECT_EQ(std::get<Invite>(**invite).joined, (std::vector<std::string>{"@a:x.org", "@b:x.org"}));

  // The calls name the users in the opposite order, so matching depends on who is named and not on
  // position.
  auto committed = parse_control_callback(url(control(
      "event=invite-committed&operationId=op&users=@a:x.org,@b:x.org&calls=" + calls("@b:x.org", "@a:x.org"))));
  ASSERT_TRUE(committed && *committed) << committed.error();
  // The users come back as the comma-separated text of the parameter, not as a split list.
  EXPECT_EQ(std::get<InviteCommitted>(**committed).users, "@a:x.org,@b:x.org");

  // A lone comma counts as a given users parameter but names nobody. The call for @z:x.org is then
  // accepted without a matching user, while the same kind of list without calls is refused for its
  // call count.
  auto only_commas = parse_control_callback(url(control(
      "event=invite-committed&operationId=op&users=,&calls=" + std::string(kCall1) + "%7C@z:x.org")));
  ASSERT_TRUE(only_commas && *only_commas) << only_commas.error();

  // The users parameter may be present as long as it is empty; a user id in it is refused for a
  // failed invitation.
  auto failed = parse_control_callback(url(control("event=invite-failed&operationId=op&users=&reason=busy")));
  ASSERT_TRUE(failed && *failed) << failed.error();
  EXPECT_EQ(std::get<InviteFailed>(**failed).reason, "busy");

  auto close = parse_control_callback(url(control("event=close&decision=leave")));
  ASSERT_TRUE(close && *close);
  EXPECT_EQ(std::get<Close>(**close).decision, MeetingCloseDecision::Leave);

  // Uses false so that the test shows the value is read, not just that the parameter is there.
  auto on_top = parse_control_callback(url(control("event=always-on-top&enabled=false")));
  ASSERT_TRUE(on_top && *on_top);
  EXPECT_FALSE(std::get<AlwaysOnTop>(**on_top).enabled);

  // An unused known parameter is ignored.
  auto clear = parse_control_callback(url(control("event=clear&reason=x")));
  // This tolerance has limits: host=true on the same event is refused in the table of malformed
  // callbacks.
  ASSERT_TRUE(clear && *clear);
  EXPECT_TRUE(std::holds_alternative<Clear>(**clear));
}

TEST(MeetingControlCallbacks, OtherUrlsAreNotControlCallbacks) {
  // Near misses: a longer host that begins with the control host, the right host under another
  // scheme, and the host of a different callback.
  for (std::string_view text : {"tamsi.messenger://meeting-controller?event=clear",
                                "https://meeting-control/?event=clear", "tamsi.messenger://meeting-created"}) {
    auto parsed = parse_control_callback(url(text));
    ASSERT_TRUE(parsed) << text;
    // Success with an empty optional means "not mine", which lets a caller try another parser
    // without treating the URL as broken.
    EXPECT_FALSE(*parsed) << text;
    EXPECT_FALSE(is_control_callback(url(text)));
  }
}

TEST(MeetingCallbackLists, LimitsAndRepeats) {
  std::string many;
  // The ids are distinct so that the count is refused and not a repeat. The trailing comma leaves
  // an empty last item.
  for (int i = 0; i < 51; ++i) many += "@u" + std::to_string(i) + ":x.org,";
  EXPECT_EQ(validate_callback_users(many).error(), "meeting callback user count is invalid");
  EXPECT_TRUE(validate_callback_users(""));
  // The text names nobody, so neither a bad id nor a count of users can explain the refusal; the
  // length is judged on the raw text.
  EXPECT_EQ(parse_joined_participants(std::string(8001, ',')).error(), "meeting joined participant list is too long");
  // Joined participants are reduced to distinct ids, so these must differ to keep the count at
  // 101. The text is 1102 characters long, far below the length refused above.
  std::string hundred_one;
  for (int i = 0; i < 101; ++i) hundred_one += "@u" + std::to_string(i) + ":x.org,";
  EXPECT_EQ(parse_joined_participants(hundred_one).error(), "meeting joined participant count is invalid");
  // An empty call list is refused, although an empty user list passes.
  EXPECT_EQ(validate_meeting_calls("", {}).error(), "meeting call count is invalid");
  // The same call id in another textual form is the same call.
  EXPECT_EQ(validate_meeting_calls(std::string(kCall1) + "|@a:x.org,{" + std::string(kCall1) + "}|@b:x.org", {})
                .error(),
            "meeting call contains duplicate values");
}

TEST(MeetingSsoReady, AnswersOnlyTheActiveFlow) {
  // The flow and state have different lengths and letters, so returning one in place of the other
  // would show.
  const std::string flow(32, 'f');
  const std::string state(40, 's');
  std::string base = "tamsi.messenger://meeting-auth-ready";
  // The second argument is the flow the caller is waiting for; the URL's flow must equal it, and
  // the result is the state.
  auto ok = parse_messenger_sso_ready(url(base + "?flow=" + flow + "&state=" + state), flow);
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ(**ok, state);

  struct Case {
    std::string text;
    std::string_view error;
  };
  // A short state under the right flow gives the same message as a wrong flow, so the text does
  // not tell which of the two failed. Rows with an unknown or repeated parameter also lack a
  // state, which shows that parameter names are checked before missing values.
  const Case cases[] = {
      {base + "/p?flow=" + flow, "unsupported Meeting SSO callback URL shape"},
      {base + "?flow=" + flow + "&x=1", "unsupported Meeting SSO callback parameter: x"},
      {base + "?flow=" + flow + "&flow=" + flow, "duplicate Meeting SSO callback parameter: flow"},
      {base + "?state=" + state, "missing Meeting SSO callback flow"},
      {base + "?flow=" + flow, "missing Meeting SSO callback state"},
      {base + "?flow=other&state=" + state, "Meeting SSO callback does not match the active flow"},
      {base + "?flow=" + flow + "&state=short", "Meeting SSO callback does not match the active flow"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_messenger_sso_ready(url(c.text), flow);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  auto other = parse_messenger_sso_ready(url("tamsi.messenger://meeting-control"), flow);
  ASSERT_TRUE(other);
  // A control callback is no error here, just not an answer to the sign-in.
  EXPECT_FALSE(*other);
}

TEST(MeetingCreatedCallbacks, FormatChecks) {
  const std::string state(40, 's');
  std::string base = "tamsi.messenger://meeting-created?state=" + state;
  // Encoded so that the whole join URL stays one query value; its path ends in the same code that
  // the test passes separately.
  std::string join = "&join_url=https%3A%2F%2Fmeet.example.org%2Fj%2FABCD-EFGH-JKMN-PQRS";
  auto ok = parse_meeting_created(url(base + "&code=ABCD-EFGH-JKMN-PQRS" + join));
  ASSERT_TRUE(ok && *ok) << ok.error();
  EXPECT_EQ((*ok)->code, "ABCD-EFGH-JKMN-PQRS");
  // The join URL is returned as a parsed Url, so its parts can be read directly.
  EXPECT_EQ((*ok)->join_url.hostname(), "meet.example.org");

  struct Case {
    std::string text;
    std::string_view error;
  };
  // Missing values are reported in the order state, code, join_url: the first row lacks both state
  // and join_url and complains about the state. The code ending in PQRT is well formed, so it
  // fails only the comparison with the code in the join URL. An unknown or repeated parameter is
  // reported even though the code is missing too.
  const Case cases[] = {
      {"tamsi.messenger://meeting-created?code=ABCD-EFGH-JKMN-PQRS", "missing meeting callback state"},
      {"tamsi.messenger://meeting-created?state=x", "invalid meeting callback state"},
      {base, "missing meeting callback code"},
      {base + "&code=abcd", "invalid meeting callback code"},
      {base + "&code=ABCD-EFGH-JKMN-PQRS", "missing meeting callback join_url"},
      {base + "&code=ABCD-EFGH-JKMN-PQRT" + join, "meeting callback code does not match join URL"},
      {base + "&code=ABCD-EFGH-JKMN-PQRS&join_url=http%3A%2F%2Fm.example%2Fj%2FABCD-EFGH-JKMN-PQRS",
       "unsupported meeting join URL"},
      {base + "&extra=1", "unsupported meeting callback parameter: extra"},
      {base + "&state=" + state, "duplicate meeting callback parameter: state"},
      {"tamsi.messenger://u@meeting-created?state=" + state, "unsupported meeting callback URL shape"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_meeting_created(url(c.text));
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace app::meeting
