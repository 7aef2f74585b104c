// Test car: chassis and four corners, each a wheel on a spindle held by five bars.
[BODY]
name=body mass=600.0 inertia=(800.0,900.0,250.0)
pos=(0.0,0.35,0.0)

[BODY]
name=fl_spindle mass=8.0 inertia=(0.05,0.05,0.05)
pos=(0.68,0.3,-1.3)

[BODY]
name=fl_wheel
mass=12.0
inertia=(0.9,0.6,0.6)
pos=(0.75,0.3,-1.3)

[BODY]
name=fr_spindle mass=8.0 inertia=(0.05,0.05,0.05)
pos=(-0.68,0.3,-1.3)

[BODY]
name=fr_wheel
mass=12.0
inertia=(0.9,0.6,0.6)
pos=(-0.75,0.3,-1.3)

[BODY]
name=rl_spindle mass=8.0 inertia=(0.05,0.05,0.05)
pos=(0.68,0.3,1.4)

[BODY]
name=rl_wheel
mass=12.0
inertia=(0.9,0.6,0.6)
pos=(0.75,0.3,1.4)

[BODY]
name=rr_spindle mass=8.0 inertia=(0.05,0.05,0.05)
pos=(-0.68,0.3,1.4)

[BODY]
name=rr_wheel
mass=12.0
inertia=(0.9,0.6,0.6)
pos=(-0.75,0.3,1.4)

[JOINT&HINGE]
name=fl_hub
posbody=fl_wheel negbody=fl_spindle
pos=fl_wheel
axis=(1.0,0.0,0.0)

[BAR]
name=fl_link0
posbody=fl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.66,0.45,-1.32)
neg=(0.35,0.47,-1.5)

[BAR]
name=fl_link1
posbody=fl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.66,0.45,-1.28)
neg=(0.35,0.47,-1.1)

[BAR]
name=fl_link2
posbody=fl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.7,0.15,-1.32)
neg=(0.3,0.12,-1.55)

[BAR]
name=fl_link3
posbody=fl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.7,0.15,-1.28)
neg=(0.3,0.12,-1.05)

[BAR]
name=fl_steering
posbody=fl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.68,0.3,-1.18)
neg=(0.3,0.31,-1.18)

[JOINT&HINGE]
name=fr_hub
posbody=fr_wheel negbody=fr_spindle
pos=fr_wheel
axis=(1.0,0.0,0.0)

[BAR]
name=fr_link0
posbody=fr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.66,0.45,-1.32)
neg=(-0.35,0.47,-1.5)

[BAR]
name=fr_link1
posbody=fr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.66,0.45,-1.28)
neg=(-0.35,0.47,-1.1)

[BAR]
name=fr_link2
posbody=fr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.7,0.15,-1.32)
neg=(-0.3,0.12,-1.55)

[BAR]
name=fr_link3
posbody=fr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.7,0.15,-1.28)
neg=(-0.3,0.12,-1.05)

[BAR]
name=fr_steering
posbody=fr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.68,0.3,-1.18)
neg=(-0.3,0.31,-1.18)

[JOINT&HINGE]
name=rl_hub
posbody=rl_wheel negbody=rl_spindle
pos=rl_wheel
axis=(1.0,0.0,0.0)

[BAR]
name=rl_link0
posbody=rl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.66,0.45,1.38)
neg=(0.35,0.47,1.2)

[BAR]
name=rl_link1
posbody=rl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.66,0.45,1.42)
neg=(0.35,0.47,1.6)

[BAR]
name=rl_link2
posbody=rl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.7,0.15,1.38)
neg=(0.3,0.12,1.15)

[BAR]
name=rl_link3
posbody=rl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.7,0.15,1.42)
neg=(0.3,0.12,1.65)

[BAR]
name=rl_link4
posbody=rl_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(0.68,0.3,1.52)
neg=(0.3,0.31,1.52)

[JOINT&HINGE]
name=rr_hub
posbody=rr_wheel negbody=rr_spindle
pos=rr_wheel
axis=(1.0,0.0,0.0)

[BAR]
name=rr_link0
posbody=rr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.66,0.45,1.38)
neg=(-0.35,0.47,1.2)

[BAR]
name=rr_link1
posbody=rr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.66,0.45,1.42)
neg=(-0.35,0.47,1.6)

[BAR]
name=rr_link2
posbody=rr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.7,0.15,1.38)
neg=(-0.3,0.12,1.15)

[BAR]
name=rr_link3
posbody=rr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.7,0.15,1.42)
neg=(-0.3,0.12,1.65)

[BAR]
name=rr_link4
posbody=rr_spindle
negbody=body
// outer end on the spindle, inner end on the chassis
pos=(-0.68,0.3,1.52)
neg=(-0.3,0.31,1.52)

