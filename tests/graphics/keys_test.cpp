#include <gtest/gtest.h>

#include "keys/key_rule.h"

namespace {

TEST(KeyTable, CountsTypingFunctionCursorAndEditingKeysOnly)
{
    using graphics::KeyKind;
    struct Row {
        graphics::KeyPress press;
        bool endsWait;
    };
    const Row rows[] = {
        {{KeyKind::typesCharacter}, true},
        {{KeyKind::typesCharacter, 0, true, false}, true},   // Ctrl+letter
        {{KeyKind::typesCharacter, 0, false, true}, false},  // Alt+letter
        {{KeyKind::typesCharacter, 0, true, true}, true},    // Ctrl+Alt+letter, AltGr on Windows
        {{KeyKind::enter}, true},
        {{KeyKind::escape}, true},
        {{KeyKind::backspace}, true},
        {{KeyKind::tab}, true},
        {{KeyKind::cursor}, true},
        {{KeyKind::editing}, true},
        {{KeyKind::cursor, 0, false, true}, false},
        {{KeyKind::function, 1}, true},
        {{KeyKind::function, 9}, true},
        {{KeyKind::function, 10}, false},
        {{KeyKind::function, 11}, true},
        {{KeyKind::function, 12}, true},
        {{KeyKind::function, 13}, false},
        {{KeyKind::modifier}, false},
        {{KeyKind::other}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(graphics::keyEndsWait(row.press), row.endsWait)
            << "kind " << static_cast<int>(row.press.kind) << " F" << row.press.functionNumber << " ctrl "
            << row.press.ctrlHeld << " alt " << row.press.altHeld;
}

}  // namespace
