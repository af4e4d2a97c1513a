// LUT text files: one row of three decimal numbers (red, green, blue) per line; blank lines and
// comment lines ("#" or "//") are allowed.
grammar LUT;

options {
    language = C;
    tokenVocab = LUTTokens;
}

@lexer::includes {
#include "lut_actions.h"
}

@parser::includes {
#include "lut_actions.h"
}

@lexer::apifuncs {
    RECOGNIZER->reportError = reportLexerError;
    RECOGNIZER->displayRecognitionError = displayLexerRecognitionError;
}

@parser::apifuncs {
    RECOGNIZER->reportError = reportParserError;
    RECOGNIZER->displayRecognitionError = displayParserRecognitionError;
}

file
@init { lutFileBegin(); }
    : record (EOL record)* EOF
    ;

record
    : WS* red WS+ green WS+ blue WS* { lutStoreRow($red.tok, $green.tok, $blue.tok); }
    | WS*
    ;

red returns [pANTLR3_COMMON_TOKEN tok]
    : INT { $tok = $INT; }
    ;

green returns [pANTLR3_COMMON_TOKEN tok]
    : INT { $tok = $INT; }
    ;

blue returns [pANTLR3_COMMON_TOKEN tok]
    : INT { $tok = $INT; }
    ;

EOL : '\n' | '\r' ;

WS : ' ' | '\t' ;

INT : '0'..'9'+ ;

COMMENT : ('#' | '//') ~('\n' | '\r')* '\r'? '\n' { $channel = 99; } ;
