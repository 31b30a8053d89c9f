#pragma once
// The texts of the main window and of the message dialog, Windows-1252, for both windows (Qt and
// Win32): one source, so that the two show the same words.

#include <string>

namespace halvio::windowtext {

std::string title();            // the main window's caption at start
std::string vendor();           // Label7, the header's title
std::string subtitle();         // Label10
std::string start();            // Button1 before the countdown
std::string abandon();          // SpeedButton1
std::string currentFile();      // Label1, over p1
std::string allFiles();         // Label2, over p2
std::string noProxy();          // CheckBox3
std::string transferStructure(); // CheckBox1
std::string directConnection(); // CheckBox2
std::string directConnectionHint();
std::string noticeTitle();      // Label8, on Panel5
std::string noticeText();       // Label9, lines separated by "\n"
std::string endText();          // Label3, on Panel1, lines separated by "\n"
std::string statusYear();       // s1, panel 2

// DBGrid2's column titles, left to right.
inline constexpr int kGridColumns = 5;
std::string gridColumnTitle(int column);

// The message dialog.
std::string messageTitle(char severityDigit); // '7', '8' or '9'; empty for any other
std::string yes();
std::string no();
std::string ok();
std::string cancel();

} // namespace halvio::windowtext
