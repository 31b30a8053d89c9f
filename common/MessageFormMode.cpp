/*
 * Reads the message dialog's look from the characters of its mode's decimal text, and maps buttons
 * and colours to result codes and RGB values.
 */
#include "MessageFormMode.h"

#include "WindowTexts.h"

namespace halvio {

namespace {
std::optional<MessageButton> buttonOfDigit(char digit) {
    switch (digit) {
    case '0':
        return MessageButton::Ok;
    case '1':
        return MessageButton::Oui;
    case '2':
        return MessageButton::Non;
    case '3':
        return MessageButton::Abandon;
    default:
        return std::nullopt;
    }
}
} // namespace

MessageFormLook messageFormLook(int mode) {
    // A negative mode's text starts with '-', which closesByItself tests; mode 910 gives "910":
    // 9's title in pink with one beep, Ok and Oui shown, and focus on Oui.
    const std::string digits = std::to_string(mode);
    const auto has = [&digits](char c) { return digits.find(c) != std::string::npos; };
    MessageFormLook look;
    const std::pair<char, MessageColour> severities[] = {
        {'7', MessageColour::White}, {'8', MessageColour::Yellow}, {'9', MessageColour::Pink}};
    // Only presence counts, so 8 and 9 add at most one beep each, and the last of 7, 8 and 9
    // present sets the title and colour.
    for (const auto& [digit, colour] : severities) {
        if (!has(digit))
            continue;
        look.title = windowtext::messageTitle(digit);
        look.colour = colour;
        if (digit != '7')
            ++look.beeps;
    }
    look.showOk = has('0');
    look.showOui = has('1');
    look.showNon = has('2');
    look.closesByItself = has('-');
    // For a negative mode this second character is the first digit, and a one-digit mode sets no
    // focus.
    if (digits.size() >= 2)
        look.focus = buttonOfDigit(digits[1]);
    return look;
}

int messageResultOf(MessageButton button) {
    switch (button) {
    case MessageButton::Oui:
        return 1;
    case MessageButton::Non:
        return 2;
    case MessageButton::Abandon:
        return 3;
    case MessageButton::Ok:
        break;
    }
    return 0;
}

Rgb rgbOf(MessageColour colour) {
    switch (colour) {
    case MessageColour::Yellow:
        return {255, 255, 0};
    case MessageColour::Pink:
        return {255, 217, 217};
    case MessageColour::White:
        break;
    }
    return {255, 255, 255};
}

} // namespace halvio
