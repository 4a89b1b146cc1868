#pragma once
// The sample files the services put into the platform's and the bridge's workspaces, made here
// as real, valid files: a Word document, a spreadsheet, a PDF, a picture and text, in folders.

#include <string>
#include <utility>
#include <vector>

namespace testkit::services {

struct SampleFile {
  std::string path;  // relative, "/"-separated: "docs/release-plan.docx"
  std::string content;
  std::string content_type;
};

// Every sample file, its folders implied by the paths.
std::vector<SampleFile> sample_files();
// The folders of the sample files ("docs", "docs/archive", ...), parents first.
std::vector<std::string> sample_folders();

// The parts, for the tests.
std::string zip_stored(const std::vector<std::pair<std::string, std::string>>& entries);
std::string sample_docx();
std::string sample_xlsx();
std::string sample_pdf();
std::string sample_png();
unsigned long crc32(const std::string& bytes);

}  // namespace testkit::services
