// The operations a look may leave alone.
#include "look.h"

namespace zel::ui::look {

Look::~Look() = default;

// The empty bodies let a caller use these through Look on a page without a cursor or characters;
// only the four pure operations need overriding.
void Look::SetCursor(int) { }

void Look::cursorBlink(int) { }

void Look::UpdateLookTimecode() { }

void Look::SetParamValueChars(const char*) { }

void Look::DrawValue() { }

void Look::BlankChar(int) { }

void Look::IlluminateChar(int) { }

void Look::IlluminateTempChar(int) { }

void Look::IlluminateString() { }

void Look::BlankString() { }

void Look::DrawTitle() { }

} // namespace zel::ui::look
