#pragma once

// Registers the Open Sans faces compiled into the resources, so the style
// sheets' "Open Sans" looks the same on every machine. Safe to call twice.
void registerAppFonts();
