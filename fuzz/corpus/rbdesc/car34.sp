// Test car: chassis and four corners with a rigid rear axle.
[BODY]
name=body mass=600.0 inertia=(800.0,900.0,250.0)
pos=(0.0,0.35,0.0)

[BODY]
name=rear_axle mass=40.0 inertia=(10.0,10.0,1.0)
pos=(0.0,0.3,1.4)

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
name=rl_wheel
mass=12.0
inertia=(0.9,0.6,0.6)
pos=(0.75,0.3,1.4)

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
posbody=rl_wheel negbody=rear_axle
pos=rl_wheel
axis=(1.0,0.0,0.0)

[JOINT&HINGE]
name=rr_hub
posbody=rr_wheel negbody=rear_axle
pos=rr_wheel
axis=(1.0,0.0,0.0)

[JOINT]
name=torque_tube
posbody=rear_axle negbody=body
pos=(0.0,0.3,0.4)

[BAR]
posbody=rear_axle
negbody=body
pos=(0.5,0.3,1.4)
neg=(-0.4,0.35,1.4)
