GPNuerburgring
{
  EventName = Eifel Grand Prix
  TrackName = Nuerburgring GP
  VenueName = Nuerburg
  Filter Properties = ZEK
  UnlockGold = 0
  TimeOfDayScene
  {
    Morning = 08:00:00
    Afternoon = 14:00:00
  }
}
