// The first real-time signals (32 and 33 on Linux) are kept by the C
// library for its own threads and set-id calls: sigaction refuses
// handlers for them and the signal-set calls leave them out. Sent from
// outside, they end the process like any other real-time signal, so the
// program handles them through the system calls themselves.
#pragma once

// Whether the system and this build let the reserved signals be handled.
bool ReservedSignalsHandled();
// The reserved signals: from FirstReservedSignal() up to, not
// including, SIGRTMIN. None where they cannot be handled.
int FirstReservedSignal();

// Sets `handler` for the `count` reserved `signals` with the return path
// and flags that the C library gave `model` (a signal it let handle), the
// signals of `model`'s mask and every reserved signal held back while it
// runs. Gives the number set: all of them or none.
int SetReservedHandlers(const int* signals, int count, void (*handler)(int), int model);
// Whether whoever started the program left `sig` ignored.
bool ReservedSignalIgnored(int sig);
// The default action for a reserved signal again.
void SetReservedDefault(int sig);
// Holds back (or lets through) the reserved signals in this thread.
void HoldReservedSignals();
void UnblockReservedSignal(int sig);
// Sends a reserved signal to thread `thread` of this process (the C
// library's calls refuse to).
void SendReservedSignal(int thread, int sig);
// This thread's number, as SendReservedSignal takes it.
int ThisThread();
