// Option values (graphics, colours, tags given in the property string) as
// they go into the value of an attribute.
#ifndef RENDER_OPTION_TEXT_H
#define RENDER_OPTION_TEXT_H

#include <string>

// The text with "&", "<", ">", both quotes as entities, so that it fits a
// value in either kind of quotes.
std::string OptionAttributeText(const char* text);

#endif
