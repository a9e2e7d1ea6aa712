#pragma once
// Computations of the free evaluation without screen: the ID of a collected shot and the
// moving-average smoothing of a channel.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prv {

// The order ID, "_" and the shot number in four digits: A17 and 3 give "A17_0003".
std::string FreiSchussID(const std::string& auftragsID, std::int32_t schuss);

// The order ID of a collected shot's ID: "A17_0003" gives "A17".
std::string FreiSchussAuftrag(const std::string& schussID);

// Two names of free characteristics are one when they differ only in blanks: their values
// share a column (MerkmalKopf), so a second such characteristic is refused.
bool FreiMerkmalGleich(std::string_view a, std::string_view b);

// Replaces every value by the mean of the last min(i + 1, n) values (n below 1 counts as 1)
// and returns the largest smoothed value, at least 0.
double GleitenderMittelwert(std::vector<float>& werte, int n);

} // namespace prv
