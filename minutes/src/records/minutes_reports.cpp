#include "minutes/records/minutes_reports.hpp"

// The codecs declared in minutes_reports.hpp, generated once, here.
template struct base::json::Record<minutes::records::AudioSourceState>;
template struct base::json::Record<minutes::records::PlatformCaptureReport>;
template struct base::json::Record<minutes::records::AudioUploadFile>;
template struct base::json::Record<minutes::records::AudioUploadSession>;
template struct base::json::UnitEnum<minutes::records::MinutesRecordingPhase>;
template struct base::json::UnitEnum<minutes::records::MinutesArchivePhase>;
template struct base::json::Record<minutes::records::MinutesRecordingStatus>;
template struct base::json::Record<minutes::records::AudioProbeStatus>;
template struct base::json::Record<minutes::records::AudioProbeReport>;
template struct base::json::Record<minutes::records::MicrophoneDevice>;
template struct base::json::Record<minutes::records::MicrophoneDeviceList>;

namespace minutes::records {

namespace {

void new_line(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(2 * depth, ' ');
}

// Lays out compact JSON text (as the record writers produce it) with two spaces per level.
std::string indent_compact_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  std::size_t depth = 0;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        const std::size_t start = i++;
        while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
        out.append(compact.substr(start, i - start + 1));
        break;
      }
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          new_line(out, ++depth);
        }
        break;
      case '}':
      case ']':
        new_line(out, --depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        new_line(out, depth);
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string to_indented_json(const AudioUploadSession& session) {
  return indent_compact_json(base::json::to_json(session));
}

std::vector<std::pair<std::string, std::string>> confirmed_file_pairs(
    const AudioUploadSession& session) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const AudioUploadFile& file : session.files) {
    if (file.file_id && file.meeting_id && !file.file_id->empty() && !file.meeting_id->empty()) {
      pairs.emplace_back(*file.file_id, *file.meeting_id);
    }
  }
  return pairs;
}

const AudioUploadFile* find_upload_file(const std::vector<AudioUploadFile>& files,
                                        std::string_view client_file_id) {
  for (const AudioUploadFile& file : files) {
    if (file.client_file_id == client_file_id) return &file;
  }
  return nullptr;
}

AudioUploadFile* find_upload_file(std::vector<AudioUploadFile>& files,
                                  std::string_view client_file_id) {
  const auto& read_only = files;
  return const_cast<AudioUploadFile*>(find_upload_file(read_only, client_file_id));
}

}  // namespace minutes::records
