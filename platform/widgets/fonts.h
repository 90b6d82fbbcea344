#pragma once

#include <QFont>
#include <QString>

namespace lumetra::platform {

// Maps the toolkit's font names to installed fonts of about the same metrics, so that text
// laid out for them at a given pixel height fits where it was meant to:
//   "Arial"         -> Liberation Sans (metric-compatible)
//   "MS Sans Serif" -> FreeSans (a narrow Helvetica-like sans of nearly the same widths)
// Call once, after the application object exists and before the first window is built.
void installFontSubstitutes();

// Points fontconfig at a configuration of the program's own (FONTCONFIG_FILE), kept in the
// user's cache folder with a font cache of its own: only the folders of the fonts that
// installFontSubstitutes() maps to, and the system's rendering settings (hinting, antialiasing,
// LCD filter), so that text looks as it does elsewhere while no other installed font costs
// anything at start-up. Leaves fontconfig alone when the user chose a configuration, when those
// fonts are not found or when the cache folder cannot be written. Call before the first font
// is asked for: before the application object exists.
bool useOwnFontConfiguration();

// The font of a family at a character height of pixels, whatever the screen's resolution.
// It names the installed face that stands in for the family (the family itself when it is
// installed), and it never merges in other faces for missing characters: the texts it is
// for are plain ASCII. Both spare the search of every installed face that a family the
// system lacks, or the faces to merge, would cost for each new font at start-up.
QFont pixelFont(const QString& family, int pixels);

// While it lives, font is the application's font. A line edit lays its text out once in its
// constructor, before it takes its parent's font: in the application's font. A window that
// has a font of its own builds its controls inside one of these, so that the system is never
// asked for a font that nothing shows (resolving the desktop's default family searches every
// installed face).
class ApplicationFontScope {
public:
    explicit ApplicationFontScope(const QFont& font);
    ~ApplicationFontScope();
    ApplicationFontScope(const ApplicationFontScope&) = delete;
    ApplicationFontScope& operator=(const ApplicationFontScope&) = delete;

private:
    QFont previous_;
};

} // namespace lumetra::platform
