/*
 * Assembles small office, PDF and PNG files byte by byte in memory, without a compression or
 * document library. The Word and Excel samples are XML parts packed by zip_stored(); the PDF
 * records object offsets as it grows; the PNG wraps raw pixels in an uncompressed zlib stream. The
 * little- and big-endian writers append to a string, so the order of calls is the layout of the
 * file, and crc32() serves both ZIP and PNG. sample_files() gathers the results under their paths,
 * from which sample_folders() derives the folders.
 */
#include "sample_files.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>

namespace testkit::services {
namespace {

// Writes the low 16 bits, lower byte first; anything above them is dropped, so callers must pass
// values that fit.
void le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
// The low half goes first: 0x04034b50 becomes the bytes 50 4b 03 04, the "PK" mark at the start of
// a ZIP entry.
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xffff);
  le16(out, v >> 16);
}
// Highest byte first, as PNG lengths and checksums and the zlib trailer need it; ZIP uses the
// little-endian writers above.
void be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// 2026-12-01 09:00 in the DOS form of ZIP headers.
constexpr std::uint32_t kDosTime = 9u << 11;
// Seven bits of years since 1980, four of month, five of day: 46 << 9 | 12 << 5 | 1 = 23937. A
// fixed date keeps the archives the same from run to run.
constexpr std::uint32_t kDosDate = ((2026u - 1980u) << 9) | (12u << 5) | 1u;

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kRelsType = "application/vnd.openxmlformats-package.relationships+xml";
constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// `target` is relative to the package root and has no leading slash, unlike the part names given
// to content_types().
std::string package_rels(const std::string& target) {
  return std::string(kXmlHead) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + kOfficeDocument + "\" Target=\"" + target +
         "\"/></Relationships>";
}

// The two defaults cover .rels files and plain XML by extension; a part with a more specific type,
// such as the main document, needs an override, with its name starting with "/".
std::string content_types(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::string out = std::string(kXmlHead) +
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"" + kRelsType + "\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  for (const auto& [part, type] : overrides) {
    out += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  }
  return out + "</Types>";
}

// The text goes into the XML unescaped, so it must not contain "&" or "<". Sizes are in half
// points: 36 makes an 18 point heading.
std::string paragraph(const std::string& text, bool heading = false) {
  std::string run = heading ? "<w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr>" : "";
  return "<w:p><w:r>" + run + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// Inline strings keep the text in the cell itself, which spares the workbook a shared strings
// part. The text is not escaped here either.
std::string cell_text(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string cell_number(const std::string& ref, const std::string& number) {
  return "<c r=\"" + ref + "\"><v>" + number + "</v></c>";
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// have four characters. For IEND the length is 0 and the checksum is that of "IEND".
void png_chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  be32(out, static_cast<std::uint32_t>(crc32(typed)));
}

}  // namespace

unsigned long crc32(const std::string& bytes) {
  // Built on the first call and shared by later ones; the initialisation of a function's static is
  // thread-safe in C++.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Works through the eight bits of the index from the lowest, folding in the reflected CRC-32
      // polynomial whenever a 1 is shifted out.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  // Reading the bytes as unsigned char matters: a negative char would be sign-extended and disturb
  // the upper bits of the index calculation's input.
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  // The final inversion undoes the starting value for empty input, so crc32("") is 0.
  return c ^ 0xffffffffu;
}

// Writes the entries one after another and builds the central directory beside them, to be
// appended once all offsets are known. Sizes and offsets are 32-bit and the entry count 16-bit,
// with no ZIP64 records, so the input must stay below those limits.
std::string zip_stored(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, directory;
  for (const auto& [name, data] : entries) {
    // Taken before the local header is written, since the directory must point at that header. The
    // header has 30 bytes, so after a first entry "a" holding "hi" the second starts at 33.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto crc = static_cast<std::uint32_t>(crc32(data));
    const auto size = static_cast<std::uint32_t>(data.size());
    le32(out, 0x04034b50);
    le16(out, 20);  // version needed
    le16(out, 0);   // flags
    le16(out, 0);   // stored
    le16(out, kDosTime);
    le16(out, kDosDate);
    le32(out, crc);
    // Size in the archive and original size: the same number twice, because the data is stored
    // without compression.
    le32(out, size);
    le32(out, size);
    le16(out, static_cast<std::uint32_t>(name.size()));
    le16(out, 0);
    out += name;
    out += data;

    // The directory record repeats the values of the local header; readers find entries through
    // it, so the two must agree.
    le32(directory, 0x02014b50);
    le16(directory, 20);  // made by
    le16(directory, 20);  // needed
    le16(directory, 0);
    le16(directory, 0);
    le16(directory, kDosTime);
    le16(directory, kDosDate);
    le32(directory, crc);
    le32(directory, size);
    le32(directory, size);
    le16(directory, static_cast<std::uint32_t>(name.size()));
    le16(directory, 0);  // extra
    le16(directory, 0);  // comment
    le16(directory, 0);  // disk
    le16(directory, 0);  // internal attributes
    le32(directory, 0);  // external attributes
    le32(directory, offset);
    directory += name;
  }
  // Must be read before the directory is appended, or it would point past the directory instead of
  // at its start.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  // Entries on this disk and entries in all, equal for an archive in one piece.
  le16(out, static_cast<std::uint32_t>(entries.size()));
  le16(out, static_cast<std::uint32_t>(entries.size()));
  le32(out, static_cast<std::uint32_t>(directory.size()));
  le32(out, directory_offset);
  le16(out, 0);
  return out;
}

// Three parts are enough for a Word document: the content types, the package relationship that
// names the main part, and that part itself. The page size is A4 in twentieths of a point.
std::string sample_docx() {
  const std::string document =
      std::string(kXmlHead) +
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" +
      paragraph("Release plan 1.8", true) +
      paragraph("The release ships on Friday once the review has signed it off.") +
      paragraph("Alice owns the build; Bob writes the release notes.") +
      paragraph("Open questions: the migration of old drafts, the new tray icon.") +
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
  return zip_stored(
      {{"[Content_Types].xml",
        content_types({{"/word/document.xml",
                        "application/vnd.openxmlformats-officedocument.wordprocessingml.document."
                        "main+xml"}})},
       {"_rels/.rels", package_rels("word/document.xml")},
       {"word/document.xml", document}});
}

std::string sample_xlsx() {
  const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  std::string rows = "<row r=\"1\">" + cell_text("A1", "Item") + cell_text("B1", "Owner") +
                     cell_text("C1", "Cost") + "</row>";
  const std::array<std::array<const char*, 3>, 4> items{{{"Design review", "Alice", "1200"},
                                                         {"Release notes", "Bob", "300"},
                                                         {"Test devices", "Alice", "2450"},
                                                         {"Translations", "Bob", "800"}}};
  // Row 1 holds the headings, so the items start at 2: the first fills A2, B2 and C2. The row and
  // its cell references use the same number and must agree.
  int r = 2;
  for (const auto& item : items) {
    const std::string n = std::to_string(r++);
    rows += "<row r=\"" + n + "\">" + cell_text("A" + n, item[0]) + cell_text("B" + n, item[1]) +
            cell_number("C" + n, item[2]) + "</row>";
  }
  const std::string sheet = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMain +
                            "\"><sheetData>" + rows + "</sheetData></worksheet>";
  const std::string workbook =
      std::string(kXmlHead) + "<workbook xmlns=\"" + kMain +
      "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheets><sheet name=\"Budget\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // Resolves the "rId1" of the sheet in the workbook. The target is relative to the workbook's
  // folder, so it names xl/worksheets/sheet1.xml.
  const std::string workbook_rels =
      std::string(kXmlHead) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  return zip_stored(
      {{"[Content_Types].xml",
        content_types(
            {{"/xl/workbook.xml",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
             {"/xl/worksheets/sheet1.xml",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}})},
       {"_rels/.rels", package_rels("xl/workbook.xml")},
       {"xl/workbook.xml", workbook},
       {"xl/_rels/workbook.xml.rels", workbook_rels},
       {"xl/worksheets/sheet1.xml", sheet}});
}

std::string sample_pdf() {
  // Positions are in points from the lower left corner, so y = 720 on a page 792 high is one inch
  // below the top edge.
  const std::string text =
      "BT /F1 24 Tf 72 720 Td (Architecture overview) Tj ET\n"
      "BT /F1 12 Tf 72 690 Td (The client speaks Matrix to the homeserver.) Tj ET\n"
      "BT /F1 12 Tf 72 672 Td (The doubles of the test kit stand in for every service.) Tj ET\n";
  // An object's number is its index plus one, and references such as "4 0 R" rely on it: inserting
  // or moving an object means renumbering them. The stream length is taken from the text, whose
  // last newline counts and also puts "endstream" on a line of its own.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      ">> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream",
  };
  // The second line is a comment of bytes above 127, which tells tools to treat the file as
  // binary.
  std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is where "N 0 obj" begins. The header takes 15 bytes, so the first object is at
    // 15.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count is one more than the objects because entry 0 is the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Cross-reference entries must be exactly 20 bytes, hence the padding and the space before the
    // newline: "0000000015 00000 n " plus the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string sample_png() {
  constexpr std::uint32_t kSize = 64;
  std::string pixels;
  for (std::uint32_t y = 0; y < kSize; ++y) {
    // Each row starts with its filter type, so a row has 1 + 64 * 3 = 193 bytes and the picture
    // 12352.
    pixels.push_back('\0');  // no filter
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const int dx = static_cast<int>(x) - 32, dy = static_cast<int>(y) - 32;
      // A filled disc of radius 20 around (32, 32): x = 51 on the middle row is inside (361), x =
      // 52 is not (400).
      const bool ring = dx * dx + dy * dy < 400;
      // The gradient stays within a byte: at 63 red reaches 166 and, below, green reaches 206.
      pixels.push_back(static_cast<char>(ring ? 0xff : 40 + x * 2));
      pixels.push_back(static_cast<char>(ring ? 0xc0 : 80 + y * 2));
      pixels.push_back(static_cast<char>(ring ? 0x30 : 0xd0));
    }
  }
  // A zlib stream of one stored block (the rows fit in 65535 bytes).
  std::string z = "\x78\x01";
  // Marks the block as both stored and the last one.
  z.push_back('\x01');
  // A stored block gives its length and then the complement as a check: 12352 is 0x3040, followed
  // by 0xcfbf.
  le16(z, static_cast<std::uint32_t>(pixels.size()));
  le16(z, static_cast<std::uint32_t>(~pixels.size() & 0xffff));
  z += pixels;
  // Adler-32 over the uncompressed rows, which closes the zlib stream. It is separate from the CRC
  // that png_chunk() adds around the whole stream.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : pixels) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, (b << 16) | a);
  std::string header;
  be32(header, kSize);
  be32(header, kSize);
  // The length is given because the zero bytes would otherwise end the string early.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", "");
  return out;
}

// Builds the contents anew on each call. The seeded tasks mention some of these paths in their
// text, so a renamed file needs its mention changed as well.
std::vector<SampleFile> sample_files() {
  return {
      {"README.md", "# Design reviews\n\nNotes of the weekly review, the release plan and the budget.\n",
       "text/markdown"},
      {"docs/release-plan.docx", sample_docx(),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"docs/budget.xlsx", sample_xlsx(),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"docs/architecture.pdf", sample_pdf(), "application/pdf"},
      {"images/team-logo.png", sample_png(), "image/png"},
      {"notes/weekly-review.txt",
       "Weekly review, 1 December\n\n- The tray badge counts mentions only.\n- Bob checks the "
       "translations before Friday.\n- Next review: the release notes.\n",
       "text/plain"},
      {"notes/archive/kick-off.txt", "Kick-off: the team agreed on the scope of 1.8.\n",
       "text/plain"},
  };
}

std::vector<std::string> sample_folders() {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const SampleFile& f : sample_files()) {
    // Takes the prefix before each slash, so "notes/archive/kick-off.txt" gives "notes" and then
    // "notes/archive", and README.md gives nothing. Going from left to right is what puts parents
    // first.
    for (std::size_t slash = f.path.find('/'); slash != std::string::npos;
         slash = f.path.find('/', slash + 1)) {
      std::string folder = f.path.substr(0, slash);
      // insert() reports whether the folder is new: the set filters repeats, while the vector
      // keeps the order of discovery.
      if (seen.insert(folder).second) out.push_back(folder);
    }
  }
  return out;
}

}  // namespace testkit::services
