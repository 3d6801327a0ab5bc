#pragma once

// Where the translation services' addresses and client key live: the
// program's Quorvix.ini, section "translate", keys "googleurl", "youdaourl"
// and "youdaokeyfrom". They are shared by every publishing rule, so they are
// program settings rather than rule columns. A missing or blank key keeps
// the built-in value; an address that is not http or https is ignored.
//
// Usage: ApplyTranslationIni(path) once at start-up (window and headless);
// the publishing rule editor reads and writes them with Read/Write and
// applies them at once.

#include "engine/translation.h"

namespace qx {

TranslationSettings ReadTranslationIni(const QString& iniPath);
void WriteTranslationIni(const QString& iniPath, const TranslationSettings& settings);
void ApplyTranslationIni(const QString& iniPath);
// An address the settings accept: absolute http or https with a host.
bool IsServiceAddress(const QString& url);

} // namespace qx
