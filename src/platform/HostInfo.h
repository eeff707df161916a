#pragma once

#include <string>

namespace camflash {

// This computer's name, as the system reports it; empty when unknown.
std::string HostName();

// The operating system and machine, e.g. "Linux 6.1.0-18-amd64 x86_64" or
// "Windows 10.0.19045 x86_64".
std::string SystemDescription();

}  // namespace camflash
