#ifndef ORVANTA_SUMMARY_ROWS_H
#define ORVANTA_SUMMARY_ROWS_H

#include <string>
#include <vector>

#include "RecordingResult.h"

// The corpus summary: per recording, output and value column, the feature
// count and the mean, standard deviation, minimum, median and maximum of
// the finite values, one CSV row each.
namespace SummaryRows {

std::string header();

// The rows of one recording, named as the results are.
std::vector<std::string> of(const RecordingResult &result, const std::string &recording);

}

#endif
