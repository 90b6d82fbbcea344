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

// Loads the system's fontconfig configuration itself, as the library's own start-up would
// but without parsing the templates it ships: every installed font and the system's aliases,
// so that the dialogs and boxes, which use the desktop's default font, get the face every other
// program shows. The user's FONTCONFIG_FILE holds as it does there. Where fontconfig is not
// what finds the fonts (Windows), or the configuration does not load, it does nothing. Call
// before the first font is asked for.
bool useSystemFontConfiguration();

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
