#pragma once
// The fixed texts the program shows about itself: the rights notices, the distribution
// notices of the banner, the trademark line and the licence agreement.

#include <cstdint>
#include <string>

// The banner's rights line.
std::string RightsNoticeOneLine();
// The rights notice at the head of the licence text: two lines, each ended by a line break.
std::string RightsNoticeTwoLines();
std::string TrademarkLine();
// The banner's distribution line for a distribution kind (0, 1 or 2; kind 1 names the
// recipient). Any other kind has none: the result is empty.
std::string DistributionNotice(int32_t kind, const std::string& recipient);
// The licence agreement: 46 lines, each ended by a line break.
std::string LicenceAgreement();
