// RTMain: the program's entry into the runtime.
//
// The program declares its logical threads and top capsule class once, at namespace scope:
//
//     static const RTMain::Registration panelapp {&CapTavinUIContainer::rtClass,
//         {{"AsyncConfigMessageThread", 60000, 1}, {"AudioLEDUpdateThread", 20000, 1},
//          {"KeyScanThread", 20000, 1}, {"PushButtonInterruptThread", 20000, 1},
//          {"UpdateTimecodeValueThread", 20000, 20}}};
//
//     int main(int argc, char** argv) { ...; return RTMain::entryPoint(argc, argv); }
//
// entryPoint takes every argument unchanged and ignores the options it does not know (it knows none). It
// creates one peer controller and thread per logical thread in table order, the timer service's thread
// (stack request 20000, priority 2), incarnates the top capsule on the main controller "main" on the
// calling thread, runs the start-up and then serves the main controller for the life of the process.
#pragma once

#include "capsule/rtruntime.h"

#include <initializer_list>

class RTMain
{
public:
    class Registration
    {
    public:
        Registration(const RTActorClass& (*topClass)(), std::initializer_list<RTLogicalThread> threads);
    };

    static int entryPoint(int argc, char** argv);
    // The runtime entryPoint made, once it runs; null before.
    static RTRuntime* runtime();
};
