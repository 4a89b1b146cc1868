/*
 * Reads the questions an agent puts to a user and the answers given to them. The path runs from
 * the event content through the question list to options and form fields. Most lists are all or
 * nothing: one bad element rejects the list, so a user is not shown a question with parts missing.
 * The option, form field and answer value readers are also used for cards.
 */
#include "matrix_core/mapping/ask_user_readers.hpp"

#include "matrix_core/mapping/json_rules.hpp"

namespace matrix_core::mapping {

namespace {

// Applies read to each element and stops at the first failure. An empty array succeeds with an
// empty vector, so a caller that needs at least one element must check for that itself.
template <class T, class F>
std::optional<std::vector<T>> all_or_nothing(const Value& array, F read) {
  const auto* items = array.as_array();
  if (!items) return std::nullopt;
  std::vector<T> out;
  out.reserve(items->size());
  for (const Value& v : *items) {
    auto item = read(v);
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  return out;
}

// Matching is exact and case-sensitive; an unknown type rejects the field, and with it the form
// that holds it.
std::optional<TimelineFormFieldType> field_type(std::string_view t) {
  if (t == "text") return TimelineFormFieldType::Text;
  if (t == "number") return TimelineFormFieldType::Number;
  if (t == "select") return TimelineFormFieldType::Select;
  if (t == "textarea") return TimelineFormFieldType::Textarea;
  if (t == "email") return TimelineFormFieldType::Email;
  if (t == "password") return TimelineFormFieldType::Password;
  return std::nullopt;
}

}  // namespace

// The label is required, the description may stay unset.
std::optional<TimelineChoiceOption> ask_user_option_from_value(const Value& element) {
  auto label = text_member(&element, "label");
  if (!label) return std::nullopt;
  return TimelineChoiceOption{std::move(*label), text_member(&element, "description")};
}

// Type, name and label are required. A missing "required" flag is read as false.
std::optional<TimelineFormField> ask_user_form_field_from_value(const Value& element) {
  auto type = json_text(member(&element, "type"));
  if (!type) return std::nullopt;
  auto kind = field_type(*type);
  if (!kind) return std::nullopt;
  TimelineFormField out;
  out.field_type = *kind;
  if (const Value* opts = member(&element, "options"); opts && opts->as_array()) {
    for (const Value& o : *opts->as_array()) {
      // Unlike the lists of fields and choices, this one is lenient: ["a", 1, "b"] gives a and b.
      // Options are collected for every field type, not just for select.
      if (o.as_string()) out.options.push_back(*o.as_string());
    }
  }
  auto name = text_member(&element, "name");
  auto label = text_member(&element, "label");
  if (!name || !label) return std::nullopt;
  out.name = std::move(*name);
  out.label = std::move(*label);
  out.required = flag_member(&element, "required").value_or(false);
  out.placeholder = text_member(&element, "placeholder");
  out.description = text_member(&element, "description");
  out.default_value = text_member(&element, "defaultValue");
  return out;
}

std::optional<std::vector<TimelineChoiceOption>> ask_user_options(const Value& array) {
  return all_or_nothing<TimelineChoiceOption>(array, ask_user_option_from_value);
}

std::optional<std::vector<TimelineFormField>> ask_user_form_fields(const Value& array) {
  return all_or_nothing<TimelineFormField>(array, ask_user_form_field_from_value);
}

// Each rejection sets failed and returns nullopt. The flag is never cleared here, so the caller
// must start with it false.
std::optional<TimelineAskUserQuestion> ask_user_question_from_value(const Value& element,
                                                                    bool& failed) {
  auto fail = [&]() -> std::optional<TimelineAskUserQuestion> {
    failed = true;
    return std::nullopt;
  };
  auto type = json_text(member(&element, "type"));
  if (!type || (*type != "choice" && *type != "form")) return fail();
  if (*type == "choice") {
    const Value* opts = member(&element, "options");
    if (!opts) return fail();
    auto options = ask_user_options(*opts);
    auto id = text_member(&element, "id");
    auto question = text_member(&element, "question");
    auto header = text_member(&element, "header");
    // A choice question with an empty option list passes, because ask_user_options accepts an
    // empty array.
    if (!options || !id || !question || !header) return fail();
    return ask_user_question::Choice{std::move(*id), std::move(*question), std::move(*header),
                                     flag_member(&element, "multiSelect").value_or(false),
                                     std::move(*options)};
  }
  // Only "form" can reach this point, as other types were turned away above.
  const Value* fields_v = member(&element, "fields");
  if (!fields_v) return fail();
  auto fields = ask_user_form_fields(*fields_v);
  auto id = text_member(&element, "id");
  auto question = text_member(&element, "question");
  auto header = text_member(&element, "header");
  if (!fields || !id || !question || !header) return fail();
  return ask_user_question::Form{std::move(*id), std::move(*question), std::move(*header),
                                 std::move(*fields)};
}

std::optional<std::vector<TimelineAskUserQuestion>> ask_user_questions(const Value& array) {
  const auto* items = array.as_array();
  if (!items) return std::nullopt;
  std::vector<TimelineAskUserQuestion> out;
  bool failed = false;
  for (const Value& v : *items) {
    auto q = ask_user_question_from_value(v, failed);
    // Questions are kept in order and complete; with three questions of which the second is bad,
    // the result is nullopt, not two questions.
    if (failed || !q) return std::nullopt;
    out.push_back(std::move(*q));
  }
  return out;
}

// The shape decides the kind, as there is no type member: an "answers" array makes a choice and a
// "fields" object makes a form. With both present the choice wins.
std::optional<TimelineAskUserAnswerValue> ask_user_answer_value_from_value(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  // An "answers" member that is not an array does not end the search, and "fields" is still tried.
  if (const Value* a = value.find("answers"); a && a->as_array()) {
    ask_user_answer::Choice choice;
    for (const Value& s : *a->as_array()) {
      // Entries that are not strings are skipped, so {"answers": ["x", 2]} gives just x and
      // {"answers": [2]} gives a choice with no answers.
      if (s.as_string()) choice.answers.push_back(*s.as_string());
    }
    return choice;
  }
  if (const Value* f = value.find("fields"); f && f->as_object()) {
    ask_user_answer::Form form;
    for (const auto& m : *f->as_object()) {
      if (m.value.as_string()) form.fields.emplace(m.key, *m.value.as_string());
    }
    return form;
  }
  return std::nullopt;
}

// Maps each key to its answer and fails as a whole if one value has neither shape. An empty object
// gives an empty map, not nullopt, and the two callers treat that differently.
std::optional<TimelineAskUserAnswers> ask_user_answers_from_value(const Value* value) {
  if (!value || !value->as_object()) return std::nullopt;
  TimelineAskUserAnswers out;
  for (const auto& m : *value->as_object()) {
    auto v = ask_user_answer_value_from_value(m.value);
    if (!v) return std::nullopt;
    out.emplace(m.key, std::move(*v));
  }
  return out;
}

std::optional<TimelineAskUserAnswer> ask_user_question_answers_from_content(const Value* content) {
  const Value* a = effective_key_object(content, "tamsi.ask_user_question_answers");
  if (!a) return std::nullopt;
  auto question = text_member(a, "question_event_id");
  auto answers = ask_user_answers_from_value(member(a, "answers"));
  // Answers sent as an event of their own must name their question and hold at least one entry.
  if (!question || !answers || answers->empty()) return std::nullopt;
  TimelineAskUserAnswer answer;
  answer.question_event_id = std::move(*question);
  answer.answers = std::move(*answers);
  return answer;
}

// A missing or empty question list, or one bad question, means there is nothing to ask, so nullopt
// is returned.
std::optional<TimelineAskUser> ask_user_from_content(
    const Value* content, std::string_view sender,
    const std::optional<std::string>& sender_display_name) {
  const Value* effective = effective_content(content);
  const Value* a = top_level_key_object(effective, "tamsi.ask_user");
  if (!a) return std::nullopt;
  const Value* qs = member(a, "questions");
  if (!qs || !qs->as_array() || qs->as_array()->empty()) return std::nullopt;
  auto questions = ask_user_questions(*qs);
  if (!questions) return std::nullopt;
  TimelineAskUser out;
  out.questions = std::move(*questions);
  // Answers are optional here: unreadable ones leave the field unset while the questions are still
  // shown, and an empty map is kept.
  out.answers = ask_user_answers_from_value(member(a, "answers"));
  const Value* mode = member(a, "mode");
  // A missing or unknown mode leaves the DTO's default untouched.
  if (string_equals(mode, "blocking")) out.mode = TimelineAskUserMode::Blocking;
  if (string_equals(mode, "async")) out.mode = TimelineAskUserMode::Async;
  out.assignee = text_member(effective, "tamsi.initial_human_sender");
  // The sender's display name is the only name at hand, so it can be used only when the assignee
  // is the sender.
  if (out.assignee && *out.assignee == sender && sender_display_name) {
    out.assignee_display_name = sender_display_name;
  }
  return out;
}

}  // namespace matrix_core::mapping
