#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {

namespace {

// The fonts the count is drawn in, the first one that can be read whole: bold sans faces
// first, as the count is small beside the icon.
constexpr const char* kBadgeFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

std::optional<std::string> load_system_font() {
  for (const char* file : kBadgeFontFiles) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) continue;
    std::string data = bytes.str();
    if (!data.empty()) return data;
  }
  return std::nullopt;
}

std::string ft_error(FT_Error e) {
  const char* text = FT_Error_String(e);
  return text ? std::string(text) : "FreeType error " + std::to_string(e);
}

struct Glyph {
  int xmin = 0, ymin = 0, width = 0, height = 0, pitch = 0;
  double advance = 0;
  std::vector<unsigned char> coverage;
};

// The count as white coverage on a transparent strip as tall as the icon: glyphs rasterised at
// 50 pixels, one pixel apart, two pixels of margin on each side, standing on 76 % of the height.
Result<cairo_surface_t*> draw_count_strip(const std::string& text, int height) {
  auto font = load_system_font();
  if (!font) return fail("No suitable system font found");
  FT_Library library = nullptr;
  if (FT_Error e = FT_Init_FreeType(&library); e)
    return fail("Failed to parse font: " + ft_error(e));
  FT_Face face = nullptr;
  if (FT_Error e = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font->data()),
                                      static_cast<FT_Long>(font->size()), 0, &face);
      e) {
    FT_Done_FreeType(library);
    return fail("Failed to parse font: " + ft_error(e));
  }
  FT_Set_Pixel_Sizes(face, 0, 50);
  std::vector<Glyph> glyphs;
  for (unsigned char c : text) {
    Glyph g;
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      g.width = static_cast<int>(bitmap.width);
      g.height = static_cast<int>(bitmap.rows);
      g.pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
      g.xmin = slot->bitmap_left;
      g.ymin = slot->bitmap_top - g.height;
      g.advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0;
      if (bitmap.buffer && g.pitch > 0) {
        g.coverage.assign(bitmap.buffer,
                          bitmap.buffer + static_cast<std::size_t>(g.pitch) * g.height);
      }
    }
    glyphs.push_back(std::move(g));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  auto advance_of = [](const Glyph& g) {
    return std::max(0, static_cast<int>(std::ceil(g.advance)));
  };
  int top = 0, lowest = 0, width = 4 + static_cast<int>(glyphs.size()) - 1;
  for (const Glyph& g : glyphs) {
    top = std::max(top, g.height + g.ymin);
    lowest = std::min(lowest, g.ymin);
    width += advance_of(g);
  }
  const int descent = -lowest;
  cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(strip);
  unsigned char* data = cairo_image_surface_get_data(strip);
  const int stride = cairo_image_surface_get_stride(strip);
  int pen = 2;
  for (const Glyph& g : glyphs) {
    const int y0 = std::max(
        0, static_cast<int>(std::ceil(height * 0.76 + descent - top + std::max(g.ymin, 0))));
    for (int r = 0; r < g.height; ++r) {
      for (int k = 0; k < g.width; ++k) {
        const unsigned c = g.coverage[static_cast<std::size_t>(r) * g.pitch + k];
        const int x = pen + std::max(g.xmin, 0) + k, y = y0 + r;
        if (c == 0 || x >= width || y >= height) continue;
        // White at coverage c, premultiplied as cairo keeps it.
        auto* pixel = reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4);
        *pixel = (c << 24) | (c << 16) | (c << 8) | c;
      }
    }
    pen += advance_of(g) + 1;
  }
  cairo_surface_mark_dirty(strip);
  return strip;
}

}  // namespace

Result<void> render_badge_png(const std::filesystem::path& base_icon, std::uint32_t count,
                              const std::filesystem::path& out) {
  cairo_surface_t* base = cairo_image_surface_create_from_png(base_icon.c_str());
  if (cairo_surface_status(base) != CAIRO_STATUS_SUCCESS) {
    std::string cause = cairo_status_to_string(cairo_surface_status(base));
    cairo_surface_destroy(base);
    return fail("Failed to load base icon: " + cause);
  }
  const int w0 = cairo_image_surface_get_width(base);
  const int h = cairo_image_surface_get_height(base);
  cairo_surface_t* strip = nullptr;
  if (count > 0) {
    auto drawn = draw_count_strip(count > 99 ? "99+" : std::to_string(count), h);
    if (!drawn) {
      cairo_surface_destroy(base);
      return std::unexpected(drawn.error());
    }
    strip = *drawn;
  }
  // The count stands 12 pixels to the right of the icon, not over it.
  const int width = strip ? w0 + 12 + cairo_image_surface_get_width(strip) : w0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, base, 0, 0);
  cairo_paint(cr);
  if (strip) {
    cairo_set_source_surface(cr, strip, w0 + 12, 0);
    cairo_paint(cr);
    cairo_surface_destroy(strip);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(base);
  std::string tmp = out.string() + ".tmp";
  cairo_status_t status = cairo_surface_write_to_png(surface, tmp.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return fail(std::string("Failed to encode PNG: ") + cairo_status_to_string(status));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) return fail("tray badge: write " + out.string() + ": " + ec.message());
  return {};
}

void ensure_icon_search_path(GtkIconTheme* theme, const std::filesystem::path& folder) {
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder.native() == path[i];
  g_strfreev(path);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace shell::gtk
