// The picture of an attachment link that shows no image of its own: a page
// with lines, a GIF image of 13 x 11 pixels in exactly 139 bytes.
#ifndef HTMLIMPORT_ATTACHMENT_ICON_H
#define HTMLIMPORT_ATTACHMENT_ICON_H

#include "platform/types.h"

constexpr WORD ATTACHMENT_ICON_WIDTH = 13;
constexpr WORD ATTACHMENT_ICON_HEIGHT = 11;
constexpr DWORD ATTACHMENT_ICON_SIZE = 139;

extern const BYTE ATTACHMENT_ICON[ATTACHMENT_ICON_SIZE];

#endif
