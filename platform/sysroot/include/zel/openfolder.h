// Folders below an appliance root opened without following links, which could lead a write anywhere.
#pragma once

#include <string>

namespace zel {

// Opens `below` (a relative path) under the directory `root` ("/" when empty), one component at a time
// with O_NOFOLLOW; `root` itself is followed, being the operator's setting. Missing folders are made
// (0755) when `create` is set. The folder's descriptor (O_RDONLY | O_DIRECTORY | O_CLOEXEC), or -1 with
// errno kept and `why` set: "a link" when the folder itself is one, "<component>: a link" for one above it,
// else the system's error text.
int openFolder(const std::string& root, const std::string& below, bool create, std::string& why);

} // namespace zel
