/* What the generated LUT lexer and parser call back into the reader. */
#ifndef MIREX_LUT_ACTIONS_H
#define MIREX_LUT_ACTIONS_H

#include <antlr3.h>

#ifdef __cplusplus
extern "C" {
#endif

void lutFileBegin(void);
void lutStoreRow(pANTLR3_COMMON_TOKEN red, pANTLR3_COMMON_TOKEN green, pANTLR3_COMMON_TOKEN blue);

void reportLexerError(pANTLR3_BASE_RECOGNIZER recognizer);
void displayLexerRecognitionError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8* tokenNames);
void reportParserError(pANTLR3_BASE_RECOGNIZER recognizer);
void displayParserRecognitionError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8* tokenNames);

#ifdef __cplusplus
}
#endif

#endif
