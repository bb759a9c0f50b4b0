// The placement helpers of the 80-column text screen.
#include <gtest/gtest.h>

#include "screen/text_utilities.h"
#include "tests/tables/text_utilities_cases.h"

namespace {


TEST(CentreColumn, HalvesTheRestOfTheRow) {
    for (const CentreColumnCase& c : CENTRE_COLUMN_CASES) {
        EXPECT_EQ(CentreColumn(c.text), c.column) << '"' << c.text << '"';
    }
}

}  // namespace
