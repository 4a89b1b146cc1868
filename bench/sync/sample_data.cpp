/*
 * Makes up users, ids and message texts for sample data, combining fixed tables with draws from
 * the caller's Rng. The order and number of draws are part of the result: one draw more or less
 * shifts what every later call gets from the same generator. make_users() pairs the name tables by
 * index and draws only the decorations, while message_text() builds on line() and gives some
 * messages an HTML form next to the plain body.
 */
#include "sample_data.hpp"

namespace bench_sync {
namespace {

// The id is the plain ASCII form that goes into a user id, while display keeps accents, as in
// "Björn" and "bjorn".
struct Name {
  std::string_view display, id;
};

// Both name tables have 40 entries, and the pairing in make_users() relies on it. With fewer
// initialisers than the declared size, the rest would silently be empty names.
constexpr std::array<Name, 40> kFirst = {{
    {"Alex", "alex"},   {"Sam", "sam"},       {"Priya", "priya"}, {"Jonas", "jonas"},
    {"Mei", "mei"},     {"Lukas", "lukas"},   {"Sofia", "sofia"}, {"Mateo", "mateo"},
    {"Aisha", "aisha"}, {"Noah", "noah"},     {"Emma", "emma"},   {"Kenji", "kenji"},
    {"Olga", "olga"},   {"Rafael", "rafael"}, {"Chloé", "chloe"}, {"Björn", "bjorn"},
    {"Zoë", "zoe"},     {"Ahmed", "ahmed"},   {"Inês", "ines"},   {"Tomás", "tomas"},
    {"Yuki", "yuki"},   {"Lena", "lena"},     {"Omar", "omar"},   {"Hannah", "hannah"},
    {"Diego", "diego"}, {"Freya", "freya"},   {"Ravi", "ravi"},   {"Elif", "elif"},
    {"Marco", "marco"}, {"Nadia", "nadia"},   {"Felix", "felix"}, {"Amara", "amara"},
    {"Jakub", "jakub"}, {"Sara", "sara"},     {"Wei", "wei"},     {"Anya", "anya"},
    {"Tariq", "tariq"}, {"Clara", "clara"},   {"Mikko", "mikko"}, {"Leila", "leila"},
}};
constexpr std::array<Name, 40> kLast = {{
    {"Morgan", "morgan"},     {"Fischer", "fischer"},
    {"Patel", "patel"},       {"Nakamura", "nakamura"},
    {"Kowalski", "kowalski"}, {"Rossi", "rossi"},
    {"García", "garcia"},     {"Schmidt", "schmidt"},
    {"Okafor", "okafor"},     {"Lindqvist", "lindqvist"},
    {"Dubois", "dubois"},     {"Chen", "chen"},
    {"Ivanova", "ivanova"},   {"Haddad", "haddad"},
    {"Silva", "silva"},       {"Müller", "mueller"},
    {"O'Brien", "obrien"},    {"Novák", "novak"},
    {"Yılmaz", "yilmaz"},     {"Jensen", "jensen"},
    {"Costa", "costa"},       {"Bauer", "bauer"},
    {"Satō", "sato"},         {"Nguyễn", "nguyen"},
    {"Kaur", "kaur"},         {"Moreau", "moreau"},
    {"Hansen", "hansen"},     {"Kim", "kim"},
    {"Petrov", "petrov"},     {"Álvarez", "alvarez"},
    {"Weber", "weber"},       {"Mensah", "mensah"},
    {"Laine", "laine"},       {"Romano", "romano"},
    {"Tanaka", "tanaka"},     {"Ali", "ali"},
    {"Horvat", "horvat"},     {"Berg", "berg"},
    {"Cohen", "cohen"},       {"Andersen", "andersen"},
}};

// The mix is useful for escaping: some lines hold quotes, others emoji or multi-byte scripts. Keep
// the declared size equal to the number of lines, or line() could return an empty one.
constexpr std::array<std::string_view, 48> kLines = {
    "can someone take a look at the failing integration test on main?",
    "the deploy to staging went through, smoke tests are green",
    "I'll be ten minutes late to the standup",
    "let's move the retro to Thursday afternoon",
    "the flaky test is back, it times out waiting for the sync token",
    "I pushed a fix for the crash on startup, needs a review",
    "anyone know why the build cache keeps missing?",
    "lunch at the usual place? 🍜",
    "thanks, that worked!",
    "the customer reported the same issue again this morning",
    "I've updated the runbook with the new rollback steps",
    "we hit the rate limit on the media endpoint again",
    "memory usage on the sync worker doubled after the last release",
    "ok, merging once CI passes",
    "looks good to me 👍",
    "can we get the design mockups before the planning session?",
    "the migration took 14 minutes on the production replica",
    "please don't push to the release branch until the freeze is over",
    "I'm out tomorrow, Sam is covering on-call",
    "the certificate for the API gateway expires in 9 days",
    "re-running the pipeline, the runner died halfway",
    "who owns the notification service now?",
    "I wrote up the incident timeline in the doc, please add anything I missed",
    "the new onboarding flow converts 12% better in the A/B test",
    "is the planning meeting still at 15:00 CET?",
    "I can't reproduce it locally, can you share the logs?",
    "that's a known issue, there's a ticket for it",
    "the dashboard shows p99 latency at 840 ms since noon",
    "we need sign-off from legal before shipping the export feature",
    "nice work everyone, the release is out 🎉",
    "Kaffee ist fertig ☕",
    "la réunion est déplacée à demain matin",
    "進捗はどうですか？",
    "发布说明已经更新了",
    "¿alguien tiene acceso al panel de facturación?",
    "the backup job finished with 3 warnings, nothing critical",
    "the \"quick fix\" from Friday broke the search index",
    "please use the shared calendar for holiday requests",
    "the vendor says the outage was on their side",
    "I'll pair with Priya on the parser rewrite this afternoon",
    "the load test peaked at 4,200 requests per second",
    "does anyone have a spare HDMI adapter?",
    "reminder: quarterly reviews are due next Friday",
    "the docs site is down, looking into it",
    "rolled back, error rate is back to normal",
    "the feature flag is on for 10% of users now",
    "we should write an ADR for the storage change",
    "+1, let's do that",
};

}  // namespace

// Works byte by byte in a single pass, so UTF-8 passes through and the & of an inserted entity is
// not escaped again: "quick fix" in quotes becomes &quot;quick fix&quot;. A newline becomes <br>.
// Apostrophes stay, so put the result only in text or in double-quoted attributes.
std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Takes one draw per character. n must not be negative: the cast would turn it into a huge size
// and reserve() would throw. Zero gives an empty string.
std::string alnum(Rng& r, int n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  s.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) s += kAlphabet[r.below(kAlphabet.size())];
  return s;
}

std::string event_id(Rng& r) {
  // The URL-safe base64 alphabet; 43 of its characters are what 32 bytes take without padding.
  // They are drawn here, not computed from an event.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string s = "$";
  for (int k = 0; k < 43; ++k) s += kAlphabet[r.below(kAlphabet.size())];
  return s;
}

std::string mxc(Rng& r) {
  return "mxc://" + std::string(kServer) + "/" + alnum(r, 24);
}

std::vector<User> make_users(Rng& r, std::size_t n) {
  std::vector<User> users;
  users.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Name& f = kFirst[i % kFirst.size()];
    // Adding i / 40 shifts the last names by one after each full round of first names: user 0 is
    // alex.morgan, user 40 is alex.fischer. Ids therefore stay distinct for the first 1600 users;
    // at i = 1600 the shift is 40, which wraps to 0 and gives alex.morgan again.
    const Name& l = kLast[(i / kFirst.size() + i) % kLast.size()];
    User u;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    u.id = "@";
    u.id.append(f.id).append(".").append(l.id).append(":").append(kServer);
    u.display_name = std::string(f.display) + " " + std::string(l.display);
    // User 0 keeps the full name without a suffix and uses no draws for it. For the others the
    // three draws are independent, so a bare first name can still get one or both suffixes.
    if (i > 0) {
      // First names alone collide across rooms and need telling apart; a few carry a status.
      if (r.chance(4)) u.display_name = std::string(f.display);
      if (r.chance(3)) u.display_name += " (on leave until Monday)";
      if (r.chance(2)) u.display_name += " 🌴";
    }
    // A hit takes 24 further draws for the media id, so changing this chance also changes the
    // users that follow.
    if (r.chance(75)) u.avatar = mxc(r);
    users.push_back(std::move(u));
  }
  return users;
}

std::string line(Rng& r) {
  return std::string(r.pick(kLines));
}

// Cases 0 to 4 write the same message twice, as Markdown in body and as HTML in html; the
// remaining ones set body alone. Only the text put into the HTML is escaped, not the tags around
// it.
Text message_text(Rng& r) {
  Text t;
  switch (r.below(12)) {
    case 0: {
      auto svc = std::string(r.pick(kServices));
      // Drawn into a named variable first, because both forms must show the same line and a second
      // call would return another.
      auto s = line(r);
      t.body = "Deployed `" + svc + "` to staging, " + s;
      t.html = "Deployed <code>" + svc + "</code> to staging, " + html_escape(s);
      break;
    }
    case 1: {
      auto s = line(r);
      t.body = "**Reminder:** " + s;
      t.html = "<strong>Reminder:</strong> " + html_escape(s);
      break;
    }
    case 2: {
      std::string url = "https://tracker.tovra.example.org/issues/" + std::to_string(r.below(9000));
      auto s = line(r);
      t.body = s + " see " + url;
      // The URL goes in unescaped, which works because it is a fixed prefix plus a number from the
      // draw and holds no character that html_escape() would change.
      t.html = html_escape(s) + " see <a href=\"" + url + "\">" + url + "</a>";
      break;
    }
    case 3: {
      // Braced initialisers are evaluated in order, so the bytes do not depend on the compiler.
      std::string items[3] = {line(r), line(r), line(r)};
      t.body = "Agenda for today:\n- " + items[0] + "\n- " + items[1] + "\n- " + items[2];
      t.html = "<p>Agenda for today:</p>\n<ul>\n<li>" + html_escape(items[0]) + "</li>\n<li>" +
               html_escape(items[1]) + "</li>\n<li>" + html_escape(items[2]) + "</li>\n</ul>\n";
      break;
    }
    case 4: {
      auto svc = std::string(r.pick(kServices));
      std::string code = "$ kubectl rollout status deploy/" + svc + "\nWaiting for deployment \"" +
                         svc +
                         "\" rollout to finish: 2 of 3 "
                         "updated replicas are available...";
      t.body = "stuck here:\n```\n" + code + "\n```";
      // The escaping turns the quotes around the service name into &quot; and the inner newline
      // into <br>, while the body keeps both as they are.
      t.html = "<p>stuck here:</p>\n<pre><code>" + html_escape(code) + "\n</code></pre>\n";
      break;
    }
    case 5:
    case 6:
      t.body = line(r);
      // A separate statement fixes which line is drawn first; with both calls in one + expression
      // the compiler could choose the order.
      t.body += ". " + line(r);
      break;
    // Draws 7 to 11 end here, so five of the twelve values give a single plain line.
    default:
      t.body = line(r);
  }
  return t;
}

}  // namespace bench_sync
