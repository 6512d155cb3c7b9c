// The game log's lines as a test reads them back (Log_Start before the work,
// Log_Close after).
#pragma once
#include <string>
#include <vector>

// Every line in order; a line that cannot be read is empty.
std::vector<std::string> LogTest_Lines();
// A line that is exactly the text.
bool LogTest_Has(const std::string& line);
// A line that holds the text.
bool LogTest_Mentions(const std::string& text);
