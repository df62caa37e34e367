// Native sample bridge.
