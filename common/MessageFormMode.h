#pragma once
// What the message dialog's mode number asks for, read digit by digit, for both windows: 7 the white
// "Information!" look, 8 the yellow "Attention!" one with a beep, 9 the pink "Attention Attention!"
// one with a beep (a later digit's look wins over an earlier one's, as each is applied in turn);
// 0, 1, 2 and 3 show Enter-OK, Oui, Non and Esc-Annuler (Esc-Annuler is shown whatever the mode);
// the second character names the button that takes the focus; a minus sign closes the dialog by
// itself after its time-out.

#include <optional>
#include <string>

namespace halvio {

enum class MessageButton { Ok, Oui, Non, Abandon };
enum class MessageColour { White, Yellow, Pink };

struct MessageFormLook {
    std::optional<std::string> title; // Windows-1252; nothing keeps the dialog's previous title
    std::optional<MessageColour> colour;
    int beeps = 0;
    bool showOk = false;
    bool showOui = false;
    bool showNon = false;
    bool showAbandon = true; // Esc-Annuler is always there, whatever the mode
    bool closesByItself = false;
    std::optional<MessageButton> focus;
};

MessageFormLook messageFormLook(int mode);

// The code the dialog hands back when that button ends it; the time-out hands back Ok's.
int messageResultOf(MessageButton button);

// RGB of each memo colour.
struct Rgb {
    int red, green, blue;
};
Rgb rgbOf(MessageColour colour);

} // namespace halvio
