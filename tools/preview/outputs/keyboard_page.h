// The keyboard page: one self-contained HTML file that plays the recorded gates on a piano keyboard
// of the chosen windows, with a piano roll below it. It needs no network and no other file.
#pragma once

#include <string>

#include "tools/preview/outputs/song_view.h"

namespace yppreview {

// The page's bytes, the same on every platform for the same view.
std::string keyboardPage(const SongView& view);

// The file's own text made safe: invalid UTF-8 becomes U+FFFD (yphost::validUtf8), then it is escaped
// for HTML text, or written as a JSON string that may stand inside a <script> element.
std::string htmlText(const std::string& bytes);
std::string scriptJsonString(const std::string& bytes);

// A text of the MIDI file (a track name, a lyric) as UTF-8: as it is when it is valid UTF-8, else read
// as Latin-1 the way the web reads it (Windows-1252, which most such files were written in); the five
// bytes that code leaves unassigned become U+FFFD.
std::string textOfFile(const std::string& bytes);

}  // namespace yppreview
