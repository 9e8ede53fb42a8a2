// The value of one hexadecimal digit, as the console's pages and the JSON
// checker read them: '0'..'9', 'a'..'f' and 'A'..'F'; -1 for any other character.
#ifndef KOVRA_COMMON_HEX_DIGIT_H
#define KOVRA_COMMON_HEX_DIGIT_H

namespace kovra {

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace kovra

#endif
