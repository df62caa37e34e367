// Page shell: state, power-on and the frame loop.
