// The capsule runtime: everything a capsule program includes.
//
// How to write a capsule: a protocol, a capsule class with its ports, roles and actions as C++ members,
// and its state machine and connectors as data next to it (rtactorclass.h tells the rules). This example
// is compiled and run by tests/capsule_example_test.cpp:
//
// clang-format off
//     // A protocol: the base side receives "in" and sends "out".
//     const RTProtocolClass PingPong {"PingPong", {{"ping", RTType_int32_t}}, {{"pong", RTType_int32_t}}};
//
//     class Ponger : public RTActor
//     {
//     public:
//         static const RTActorClass& rtClass();
//         RTProtocol port {this, "port", PingPong.base()};
//
//     private:
//         void answer() { port.send("pong", *getMsg()->dataAs<int32_t>() + 1); }
//     };
//
//     class Pinger : public RTActor
//     {
//     public:
//         static const RTActorClass& rtClass();
//         RTProtocol port {this, "port", PingPong.conjugate(), {.notify = true}};
//         RTTiming timer {this, "timer"};
//         RTLog log {this};
//         int rallies = 0;
//
//     private:
//         void serve() { port.send("ping", 1); }
//         bool won() const { return *getMsg()->dataAs<int32_t>() >= 10; }
//         void again() { port.send("ping", *getMsg()->dataAs<int32_t>()); }
//         void rest()
//         {
//             log.log("rally " + std::to_string(++rallies) + " won");
//             _rest = timer.informIn(RTTimespec(1, 0));
//         }
//         RTTimerId _rest;
//     };
//
//     class Top : public RTActor
//     {
//     public:
//         static const RTActorClass& rtClass();
//         RTRole pinger {this, "pinger", &Pinger::rtClass, RTRole::Fixed};
//         RTRole ponger {this, "ponger", &Ponger::rtClass, RTRole::Optional};
//         RTFrame frame {this};
//
//     private:
//         void init() { frame.incarnate(ponger, Ponger::rtClass(), {.thread = "Worker"}); }
//     };
//
//     const RTActorClass& Ponger::rtClass()
//     {
//         using C = Ponger;
//         static const RTActorClass& cls = RTActorClass::define<C>("Ponger")
//                                              .transitions({{"TOP", "port", "ping", &C::answer, rtStay}})
//                                              .build();
//         return cls;
//     }
//
//     const RTActorClass& Pinger::rtClass()
//     {
//         using C = Pinger;
//         static const RTActorClass& cls = RTActorClass::define<C>("Pinger")
//                                              .states({"WaitBoundS", {"PlayS", {"RallyS", "RestS"}}})
//                                              .initial("TOP", nullptr, "WaitBoundS")
//                                              .transitions({
//                                                  {"WaitBoundS", "port", "rtBound", &C::serve, "PlayS/RallyS"},
//                                                  {"RallyS", "port", "pong", &C::won, &C::rest, "RestS"},
//                                                  {"RallyS", "port", "pong", &C::again, rtStay},
//                                                  {"RestS", "timer", "timeout", &C::serve, "RallyS"},
//                                              })
//                                              .build();
//         return cls;
//     }
//
//     const RTActorClass& Top::rtClass()
//     {
//         using C = Top;
//         static const RTActorClass& cls = RTActorClass::define<C>("Top")
//                                              .states({"S1"})
//                                              .initial("TOP", &C::init, "S1")
//                                              .connectors({{"pinger.port", "ponger.port"}})
//                                              .build();
//         return cls;
//     }
// clang-format on
//
// A program registers its top class and logical threads and runs RTMain::entryPoint (rtmain.h):
//
//     static const RTMain::Registration program {&Top::rtClass, {{"Worker", 20000, 1}}};
//     int main(int argc, char** argv) { return RTMain::entryPoint(argc, argv); }
//
// A test makes its own RTRuntime, usually on an RTVirtualClock (rtruntime.h):
//
//     RTVirtualClock clock;
//     RTRuntime rt({.threads = {{"Worker", 20000, 1}}, .clock = &clock});
//     auto* top = dynamic_cast<Top*>(rt.start(Top::rtClass()).actor());
//     rt.runUntilIdle();                    // rally 1 won
//     rt.advance(RTTimespec(2, 500000000)); // rallies 2 and 3, without sleeping
//
// Where to read on: rtprotocoldescriptor.h (protocols), rttypedescriptor.h (payload types),
// rtprotocol.h (ports, send, invoke, defer and recall, services), rttiming.h (timers), rtframe.h
// (incarnate, destroy, import, deport), rtactor.h (introspection, the "[UI]" lines, unexpected messages),
// rtcontroller.h (controllers, blocking transitions), rtdiagnostics.h (diagnostic output and its capture).
#pragma once

#include "capsule/rtactor.h"
#include "capsule/rtactorclass.h"
#include "capsule/rtactorid.h"
#include "capsule/rtclock.h"
#include "capsule/rtcontroller.h"
#include "capsule/rtdiagnostics.h"
#include "capsule/rtframe.h"
#include "capsule/rtlog.h"
#include "capsule/rtmain.h"
#include "capsule/rtmessage.h"
#include "capsule/rtprotocol.h"
#include "capsule/rtprotocoldescriptor.h"
#include "capsule/rtrole.h"
#include "capsule/rtruntime.h"
#include "capsule/rtthread.h"
#include "capsule/rttimespec.h"
#include "capsule/rttiming.h"
#include "capsule/rttypedescriptor.h"
