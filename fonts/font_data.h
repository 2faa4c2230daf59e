// The faces text is drawn with: Liberation Serif, Sans and Mono 2 and DejaVu
// Serif, each Regular, Bold, Italic and Bold Italic, built into the plug-in
// so that a picture draws the same on every machine, whatever fonts it has.
// The first three stand in for QuickDraw's serif, sans-serif and
// fixed-pitch fonts, DejaVu Serif for the Symbol font.
#pragma once

// The sixteen faces embedded in the plug-in.
enum FontFamily : unsigned { fontSerif = 0, fontSans = 1, fontMono = 2, fontSymbol = 3 };
enum : unsigned { fontBold = 1, fontItalic = 2 };   // face bits
struct FontFile { const unsigned char* data; unsigned long bytes; };
// The embedded TrueType file of a family and face (bits of fontBold|fontItalic); {nullptr,0} if it cannot be had.
FontFile fontFile(unsigned family, unsigned face);
